#include "port/error_text.h"

#include <signal.h>

#include <cctype>
#include <cstring>
#include <iterator>

namespace zenak::port {

std::string error_description(int error_number) {
    char buffer[256];
    // The XSI form: 0, or an error number when the text did not fit or the number is unknown
    // (the buffer then still holds "Unknown error: N").
    if (strerror_r(error_number, buffer, sizeof buffer) != 0 && buffer[0] == '\0') {
        return "Unknown error: " + std::to_string(error_number);
    }
    return buffer;
}

std::optional<std::string> known_error_description(int error_number) {
    char buffer[256];
    // EINVAL for a number the library has no text for; no text of its own fills 256 bytes.
    if (strerror_r(error_number, buffer, sizeof buffer) != 0) return std::nullopt;
    return buffer;
}

std::optional<std::string> signal_name(int signal_number) {
    // sys_signame spells each name in lower case without "SIG" ("segv"); entry 0 is no signal.
    if (signal_number <= 0 || signal_number >= static_cast<int>(std::size(sys_signame))) return std::nullopt;
    std::string name = "SIG";
    for (const char* c = sys_signame[signal_number]; *c != '\0'; ++c) {
        name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
    }
    return name;
}

}  // namespace zenak::port
