#include "port/error_text.h"

#include <cstring>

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

}  // namespace zenak::port
