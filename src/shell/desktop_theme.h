// Which theme a desktop's settings stand for, for backends whose toolkit names a theme and a
// dark preference (GTK and alike) rather than reporting light or dark itself.
#pragma once

#include <string_view>

#include "platform/window.h"

namespace zenak::shell {

// Dark when the application prefers the dark variant, or when the theme is a dark one by its
// name: "<name>-dark" (case aside) or a "<name>:dark" variant. Light otherwise.
platform::Theme theme_of_settings(bool prefers_dark, std::string_view theme_name);

}  // namespace zenak::shell
