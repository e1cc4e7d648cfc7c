// The application's main menu from the platform's menu model.
#pragma once

#include "platform/menu_model.h"

namespace zenak::platform::macos {

class MacPlatform;

// Builds the main menu from `menu` (shell::adapt_menu() with the macOS conventions) and
// installs it, with its Services, Windows and Help menus. Main thread; before or during run.
void install_main_menu(MacPlatform& platform, const Menu& menu);

}  // namespace zenak::platform::macos
