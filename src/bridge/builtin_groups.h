// The built-in command groups the shell registers while building, in this order: `path`,
// `event`, `window`, `webview`, `app`, `resources`, `image`, `menu`. The grants allow the page
// none of their commands; they exist for their page scripts and for `resources|close`.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "bridge/command_group.h"

namespace zenak {

// `os_name` (port::page_os_name) selects the platform branches of the drag-region script.
std::vector<std::shared_ptr<const CommandGroup>> make_builtin_groups(std::string_view os_name);

// The `resources` group: `close` with argument `rid` closes the resource in the calling web
// view's table, else its window's, else the application's; else "The resource id {} is invalid.".
std::shared_ptr<const CommandGroup> make_resources_group();

}  // namespace zenak
