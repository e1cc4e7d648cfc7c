// Shows the menu model as the application's menu bar, with one application action per item
// kind and the items' shortcuts as accelerators.
#pragma once

#include "shell/menu.h"

namespace zenak::platform::gtk {

class GtkPlatform;

// REQUIRES: main thread, after the application's startup.
void install_menu_bar(GtkPlatform& platform, const shell::Menu& menu);

}  // namespace zenak::platform::gtk
