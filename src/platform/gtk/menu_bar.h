// Shows the menu model as the application's menu bar, with one application action per item
// kind and the items' shortcuts as accelerators.
#pragma once

#include <string>

#include "shell/menu.h"

namespace zenak::platform::gtk {

class GtkPlatform;

// REQUIRES: main thread, after the application's startup.
void install_menu_bar(GtkPlatform& platform, const platform::Menu& menu);

// GTK accelerator notation of a shortcut, e.g. "<Control><Shift>z". Expects a shortcut of a
// menu adapted to Linux conventions (no Command modifier; were there one, it counts as
// Control).
std::string accelerator_text(const platform::Shortcut& shortcut);

}  // namespace zenak::platform::gtk
