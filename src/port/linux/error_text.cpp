#include "port/error_text.h"

#include <cstring>

namespace zenak::port {

std::string error_description(int error_number) {
    char buffer[256];
    // The GNU form: it may return a static string instead of filling the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return text;
}

}  // namespace zenak::port
