// The application menu as data: built once, before any window, and handed to the platform,
// which shows it as the application's menu bar. Platform-neutral: the names and modifiers
// are the macOS ones; a backend maps them for its desktop (adapt_menu below).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace zenak::shell {

enum class Modifier : unsigned {
    None = 0,
    Command = 1u << 0,
    Shift = 1u << 1,
    Option = 1u << 2,
    Control = 1u << 3,
};

constexpr Modifier operator|(Modifier a, Modifier b) {
    return static_cast<Modifier>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(Modifier set, Modifier one) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(one)) != 0;
}

struct Shortcut {
    char key = 0;  // a lower-case letter
    Modifier modifiers = Modifier::None;
    bool operator==(const Shortcut&) const = default;
};

// Standard items: each kind carries its own action, which goes to the system (application,
// key window or focused web view), never to the hosted page.
enum class MenuItemKind {
    About,
    Services,
    Hide,
    HideOthers,
    Quit,
    CloseWindow,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
    ToggleFullScreen,
    Minimize,
    Zoom,
    Separator,
};

struct MenuItem {
    MenuItemKind kind = MenuItemKind::Separator;
    std::string title;  // empty for a separator
    std::optional<Shortcut> shortcut;
    bool enabled = true;
    bool operator==(const MenuItem&) const = default;
};

struct Submenu {
    std::string title;
    std::optional<std::string> id;
    bool enabled = true;
    std::vector<MenuItem> items;
    bool operator==(const Submenu&) const = default;
};

// What the About panel shows. Only present fields are passed to the panel.
struct AboutMetadata {
    std::string name;
    std::string version;
    std::optional<std::string> copyright;
    bool operator==(const AboutMetadata&) const = default;
};

struct Menu {
    std::vector<Submenu> submenus;
    AboutMetadata about;
    bool operator==(const Menu&) const = default;
};

inline constexpr std::string_view k_window_menu_id = "__shell_window_menu__";
inline constexpr std::string_view k_help_menu_id = "__shell_help_menu__";

// Removes mnemonic markers from a source title: "&&" becomes a literal "&", every other "&"
// is dropped ("C&lose Window" -> "Close Window").
std::string strip_mnemonics(std::string_view source);

// Refuses a menu that no backend could show as meant: a shortcut whose key is not a
// lower-case letter, a separator with a title or a shortcut, a standard item or a submenu
// without a title.
Result<void> check_menu(const Menu& menu);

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
    ToggleFullScreen,       // the key window enters or leaves full screen
    Minimize,               // the key window is minimised
    Zoom,                   // the key window is maximised, or restored when it is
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
