// The application menu as data: built once, before any window, and handed to the platform,
// which shows it as the application's menu bar. Platform-neutral: the names and modifiers
// are the macOS ones; a backend maps them for its desktop (shell::adapt_menu).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace zenak::platform {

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

// Refuses a menu that no backend could show as meant: a shortcut whose key is not a
// lower-case letter, a separator with a title or a shortcut, a standard item or a submenu
// without a title.
Result<void> check_menu(const Menu& menu);

}  // namespace zenak::platform
