#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace zenak {

// The one place that turns errno into text: "<context>: <strerror> (os error N)".
std::string errno_text(int error_number);
Error system_error(std::string_view context, int error_number);

}  // namespace zenak
