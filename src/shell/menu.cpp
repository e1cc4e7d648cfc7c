/*
 * Builds the application's menu bar as plain data and maps its items to actions. default_menu
 * describes the full bar with Command shortcuts, and adapt_menu derives a copy that fits a
 * desktop's conventions, leaving its input unchanged. An item carries only a kind; standard_action
 * turns that into the action to perform, and acts_on_key_window tells whether the action concerns
 * the key window. Nothing is kept between calls.
 */
#include "shell/menu.h"

#include <utility>

namespace zenak::shell {

namespace {

// "Hide " + name, trimmed, so an empty name leaves just "Hide".
std::string with_name(std::string_view format, std::string_view name) {
    std::string text(format);
    text += name;
    const auto first = text.find_first_not_of(" \t\n");
    // Text of blanks only ends here, before npos could enter the length calculation below.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n");
    // Both ends are included, hence the + 1: for "Hide " first is 0 and last is 3, which gives 4
    // characters.
    return text.substr(first, last - first + 1);
}

MenuItem item(MenuItemKind kind, std::string title, std::optional<Shortcut> shortcut = std::nullopt) {
    return MenuItem{kind, std::move(title), shortcut, true};
}

MenuItem separator() { return MenuItem{MenuItemKind::Separator, {}, std::nullopt, true}; }

Shortcut command(char key, Modifier extra = Modifier::None) { return Shortcut{key, Modifier::Command | extra}; }

}  // namespace

std::string strip_mnemonics(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] != '&') {
            out += source[i];
        } else if (i + 1 < source.size() && source[i + 1] == '&') {
            out += '&';
            // Skips the second "&" of the pair, which would otherwise be read as a marker of its
            // own: "&&&x" gives "&x", the third "&" being dropped. A single "&" at the very end is
            // dropped too.
            ++i;
        }
    }
    return out;
}

Menu default_menu(std::string_view display_name, AboutMetadata about) {
    const std::string close_window = strip_mnemonics("C&lose Window");

    // The submenu's title comes from about.name, while the items inside use display_name. The name
    // is copied here; about is moved from only in the return statement, so uses of it must stay
    // before that.
    Submenu app{about.name,
                std::nullopt,
                true,
                {item(MenuItemKind::About, with_name("About ", display_name)), separator(),
                 item(MenuItemKind::Services, "Services"), separator(),
                 item(MenuItemKind::Hide, with_name("Hide ", display_name), command('h')),
                 item(MenuItemKind::HideOthers, "Hide Others", command('h', Modifier::Option)), separator(),
                 item(MenuItemKind::Quit, with_name("Quit ", display_name), command('q'))}};

    Submenu file{"File", std::nullopt, true, {item(MenuItemKind::CloseWindow, close_window, command('w'))}};

    Submenu edit{"Edit",
                 std::nullopt,
                 true,
                 {item(MenuItemKind::Undo, "Undo", command('z')),
                  item(MenuItemKind::Redo, "Redo", command('z', Modifier::Shift)), separator(),
                  item(MenuItemKind::Cut, strip_mnemonics("Cu&t"), command('x')),
                  item(MenuItemKind::Copy, strip_mnemonics("&Copy"), command('c')),
                  item(MenuItemKind::Paste, strip_mnemonics("&Paste"), command('v')),
                  item(MenuItemKind::SelectAll, strip_mnemonics("Select &All"), command('a'))}};

    Submenu view{"View",
                 std::nullopt,
                 true,
                 {item(MenuItemKind::ToggleFullScreen, "Toggle Full Screen", command('f', Modifier::Control))}};

    // Close Window appears here and under File with the same title and shortcut, so a change to
    // one usually concerns the other.
    Submenu window{
        "Window",
        std::string(k_window_menu_id),
        true,
        {item(MenuItemKind::Minimize, strip_mnemonics("&Minimize"), command('m')), item(MenuItemKind::Zoom, "Zoom"),
         separator(), item(MenuItemKind::CloseWindow, close_window, command('w'))}};

    // Starts without items; adapt_menu keeps it all the same.
    Submenu help{"Help", std::string(k_help_menu_id), true, {}};

    return Menu{{std::move(app), std::move(file), std::move(edit), std::move(view), std::move(window), std::move(help)},
                std::move(about)};
}

std::optional<StandardAction> standard_action(MenuItemKind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a kind that
    // was added but not mapped.
    switch (kind) {
        case MenuItemKind::About: return StandardAction::ShowAbout;
        case MenuItemKind::Services: return StandardAction::ShowServices;
        case MenuItemKind::Hide: return StandardAction::HideApplication;
        case MenuItemKind::HideOthers: return StandardAction::HideOtherApplications;
        case MenuItemKind::Quit: return StandardAction::Quit;
        case MenuItemKind::CloseWindow: return StandardAction::CloseWindow;
        case MenuItemKind::Undo: return StandardAction::Undo;
        case MenuItemKind::Redo: return StandardAction::Redo;
        case MenuItemKind::Cut: return StandardAction::Cut;
        case MenuItemKind::Copy: return StandardAction::Copy;
        case MenuItemKind::Paste: return StandardAction::Paste;
        case MenuItemKind::SelectAll: return StandardAction::SelectAll;
        case MenuItemKind::ToggleFullScreen: return StandardAction::ToggleFullScreen;
        case MenuItemKind::Minimize: return StandardAction::Minimize;
        case MenuItemKind::Zoom: return StandardAction::Zoom;
        case MenuItemKind::Separator: break;
    }
    return std::nullopt;
}

bool acts_on_key_window(StandardAction action) {
    switch (action) {
        case StandardAction::ShowAbout:
        case StandardAction::ShowServices:
        case StandardAction::HideApplication:
        case StandardAction::HideOtherApplications:
        case StandardAction::Quit: return false;
        // An action added to the enum counts as needing a key window unless it is listed above.
        default: return true;
    }
}

std::vector<AboutField> about_panel_fields(const AboutMetadata& about) {
    std::vector<AboutField> fields{{AboutField::Kind::Name, about.name}, {AboutField::Kind::Version, about.version}};
    if (about.copyright) fields.push_back({AboutField::Kind::Copyright, *about.copyright});
    return fields;
}

namespace {

bool desktop_has(const MenuConventions& conventions, MenuItemKind kind) {
    switch (kind) {
        case MenuItemKind::Services: return conventions.services_menu;
        case MenuItemKind::Hide:
        case MenuItemKind::HideOthers: return conventions.hides_applications;
        // Separators pass here as well; adapt_menu decides about them from the items around them.
        default: return true;
    }
}

// Rebuilds the modifiers from nothing, so Command cannot survive on a desktop without that key.
// Command and Control both end as one Control: Command+Control+F becomes Control+F, and
// Command+Shift+Z becomes Control+Shift+Z. Two shortcuts that differ only in Command versus
// Control would therefore become the same.
Shortcut for_desktop(Shortcut shortcut, const MenuConventions& conventions) {
    if (conventions.command_key) return shortcut;
    Modifier out = Modifier::None;
    if (has(shortcut.modifiers, Modifier::Command) || has(shortcut.modifiers, Modifier::Control))
        out = out | Modifier::Control;
    if (has(shortcut.modifiers, Modifier::Shift)) out = out | Modifier::Shift;
    if (has(shortcut.modifiers, Modifier::Option)) out = out | Modifier::Option;
    return Shortcut{shortcut.key, out};
}

}  // namespace

Menu adapt_menu(const Menu& menu, const MenuConventions& conventions) {
    Menu out{{}, menu.about};
    for (const auto& submenu : menu.submenus) {
        Submenu mapped{submenu.title, submenu.id, submenu.enabled, {}};
        for (const auto& entry : submenu.items) {
            // Items are dropped before separators are looked at, so each separator is judged by
            // what was really kept before it.
            if (!desktop_has(conventions, entry.kind)) continue;
            const bool is_separator = entry.kind == MenuItemKind::Separator;
            // With the Linux conventions the application submenu keeps About and its separator;
            // Services goes, the next separator then follows another one and is skipped, and so is
            // the one after the two Hide items. What remains is About, separator, Quit.
            if (is_separator && (mapped.items.empty() || mapped.items.back().kind == MenuItemKind::Separator)) continue;
            MenuItem copy = entry;
            if (copy.shortcut) copy.shortcut = for_desktop(*copy.shortcut, conventions);
            mapped.items.push_back(std::move(copy));
        }
        while (!mapped.items.empty() && mapped.items.back().kind == MenuItemKind::Separator) mapped.items.pop_back();
        // A submenu is added even when nothing is left in it, so the number and order of submenus
        // match the input.
        out.submenus.push_back(std::move(mapped));
    }
    return out;
}

}  // namespace zenak::shell
