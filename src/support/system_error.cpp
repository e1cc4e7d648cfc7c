/*
 * Formats an errno value as its description followed by the number, prefixed with the context and
 * a colon unless the context is empty.
 */
#include "support/system_error.h"

#include "port/error_text.h"

namespace zenak {

std::string errno_text(int error_number) {
    return port::error_description(error_number) + " (os error " + std::to_string(error_number) + ")";
}

Error system_error(std::string_view context, int error_number) {
    if (context.empty()) return Error(errno_text(error_number));
    return Error(std::string(context) + ": " + errno_text(error_number));
}

}  // namespace zenak
