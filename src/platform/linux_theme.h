// Which theme a Linux desktop's toolkit settings stand for. A pure function, shared by the
// Linux backends and tested without a display.
#pragma once

#include <string_view>

#include "platform/window.h"

namespace zenak::platform {

// Dark when the application prefers the dark variant, or when the theme is a dark one by its
// name: "<name>-dark" (case aside) or a "<name>:dark" variant. Light otherwise.
Theme linux_theme(bool prefers_dark, std::string_view theme_name);

}  // namespace zenak::platform
