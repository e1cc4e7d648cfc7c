// The operating system's names, as the parts of the program that branch on them spell them.
#pragma once

#include <string_view>

namespace zenak::port {

// The name the page scripts and the built-in command groups branch on ("macos", "linux",
// "windows", ...): on every system but macOS a double click on a drag region acts on mousedown.
// A constant of the build; any thread.
std::string_view page_os_name();

// The name the update check puts into endpoint templates and platform keys ("darwin", "linux",
// "windows"), as update feeds spell it. A constant of the build; any thread.
std::string_view update_os_name();

}  // namespace zenak::port
