#include "port/error_text.h"

#include <cstring>

namespace zenak::port {

std::string error_description(int error_number) {
    char buffer[256];
    // The GNU form: it may return a static string instead of filling the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return text;
}

std::optional<std::string> known_error_description(int error_number) {
    // The untranslated text, or null for a number glibc has none for.
    const char* text = strerrordesc_np(error_number);
    if (!text) return std::nullopt;
    return text;
}

std::optional<std::string> signal_name(int signal_number) {
    // Without "SIG"; null for a number with no name (the real-time signals among them).
    const char* name = sigabbrev_np(signal_number);
    if (!name) return std::nullopt;
    return "SIG" + std::string(name);
}

}  // namespace zenak::port
