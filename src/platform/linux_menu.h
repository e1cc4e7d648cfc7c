// How the platform-neutral menu model maps onto a Linux desktop menu bar (GTK and alike).
// Pure functions, shared by the Linux backends and tested without a display.
#pragma once

#include <string>

#include "shell/menu.h"

namespace zenak::platform {

// The menu as a Linux desktop shows it:
// - Command becomes Control; Shift, Option (Alt) and Control stay.
// - Items whose action only exists on macOS are left out: Services (the system's Services
//   menu), Hide and Hide Others (hiding a whole application). Separators that the removal
//   leaves at the start or end of a submenu, or next to each other, go with them.
shell::Menu linux_menu(const shell::Menu& menu);

// GTK accelerator notation of a shortcut, e.g. "<Control><Shift>z".
// Expects a shortcut that linux_menu produced (no Command modifier).
std::string accelerator_text(const shell::Shortcut& shortcut);

}  // namespace zenak::platform
