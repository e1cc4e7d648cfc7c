// The application's menu bar: the default menu, what each item does, the About panel's
// fields, and how a desktop adapts the menu (the menu's data is platform/menu_model.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/menu_model.h"
#include "support/result.h"

namespace zenak::shell {

// The model is the platform contract's (the platform shows and checks it); the shell builds it.
using platform::AboutMetadata;
using platform::check_menu;
using platform::has;
using platform::k_help_menu_id;
using platform::k_window_menu_id;
using platform::Menu;
using platform::MenuItem;
using platform::MenuItemKind;
using platform::Modifier;
using platform::Shortcut;
using platform::Submenu;
using platform::operator|;

// Removes mnemonic markers from a source title: "&&" becomes a literal "&", every other "&"
// is dropped ("C&lose Window" -> "Close Window").
std::string strip_mnemonics(std::string_view source);

// ---- What the items do ----

// The standard action an item performs when activated, whichever the platform: each goes to
// the system, never to the hosted page.
enum class StandardAction {
    ShowAbout,              // the About panel, showing about_panel_fields() of Menu::about
    ShowServices,           // a submenu the system fills (the Services menu)
    HideApplication,        // hides the whole application
    HideOtherApplications,  // hides every other application
    Quit,                   // ends the loop without asking the core, as the system would
    CloseWindow,            // the key window's close request, exactly as its close button
    Undo,                   // the editing commands go to the key window's web view
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    ToggleFullScreen,  // the key window enters or leaves full screen
    Minimize,          // the key window is minimised
    Zoom,              // the key window is maximised, or restored when it is
};

// None for a separator.
std::optional<StandardAction> standard_action(MenuItemKind kind);

// Whether the action needs a key window (none acts when no window is key).
bool acts_on_key_window(StandardAction action);

// What the About panel shows, in this order: the name, the version, and the copyright only
// when one is configured. Nothing else is passed (no authors, credits, licence, website or
// icon): the rest is the platform panel's own.
struct AboutField {
    enum class Kind { Name, Version, Copyright };
    Kind kind;
    std::string value;
    bool operator==(const AboutField&) const = default;
};
std::vector<AboutField> about_panel_fields(const AboutMetadata& about);

// ---- Desktops ----

// What a desktop's menu bar can do. macOS has all three; a Linux desktop has none: no
// Command key (Control takes its place), no Services menu and no hiding of applications.
struct MenuConventions {
    bool command_key = true;
    bool services_menu = true;
    bool hides_applications = true;
};
inline constexpr MenuConventions k_macos_menu_conventions{true, true, true};
inline constexpr MenuConventions k_linux_menu_conventions{false, false, false};

// The menu as a desktop with `conventions` shows it:
// - without a Command key, Command becomes Control; Shift, Option (Alt) and Control stay;
// - items whose action the desktop lacks are left out (Services; Hide and Hide Others).
//   Separators that the removal leaves at the start or end of a submenu, or next to each
//   other, go with them.
Menu adapt_menu(const Menu& menu, const MenuConventions& conventions);

// The default menu bar: application, File, Edit, View, Window and Help submenus.
// `display_name` is the name the platform reports for the running application (may be
// empty); `about` is what the About panel shows.
Menu default_menu(std::string_view display_name, AboutMetadata about);

}  // namespace zenak::shell
