#include "support/system_error.h"

#include <cstring>

namespace zenak {

std::string errno_text(int error_number) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

Error system_error(std::string_view context, int error_number) {
    if (context.empty()) return Error(errno_text(error_number));
    return Error(std::string(context) + ": " + errno_text(error_number));
}

}  // namespace zenak
