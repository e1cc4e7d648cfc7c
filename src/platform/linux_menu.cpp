/*
 * Rebuilds a menu for Linux item by item and spells shortcuts in GTK notation. Each item passes
 * the kind filter, then the separator rule, and only its copy gets a remapped shortcut, so the
 * caller's menu stays unchanged. No state is kept between calls.
 */
#include "platform/linux_menu.h"

namespace zenak::platform {

namespace {

using shell::MenuItemKind;
using shell::Modifier;

bool has_linux_meaning(MenuItemKind kind) {
    switch (kind) {
    case MenuItemKind::Services:    // the macOS Services menu, filled by the system
    case MenuItemKind::Hide:        // hiding an application as a whole
    case MenuItemKind::HideOthers:  // hiding every other application
        return false;
    // A kind added later is kept unless it is listed above.
    default:
        return true;
    }
}

shell::Shortcut to_linux(shell::Shortcut shortcut) {
    Modifier out = Modifier::None;
    // Command+S and Control+S both end as Control+S, so two items that differ only in that
    // modifier come out with the same shortcut.
    if (has(shortcut.modifiers, Modifier::Command) || has(shortcut.modifiers, Modifier::Control)) out = out | Modifier::Control;
    if (has(shortcut.modifiers, Modifier::Shift)) out = out | Modifier::Shift;
    if (has(shortcut.modifiers, Modifier::Option)) out = out | Modifier::Option;
    return shell::Shortcut{shortcut.key, out};
}

}  // namespace

shell::Menu linux_menu(const shell::Menu& menu) {
    shell::Menu out{{}, menu.about};
    for (const auto& submenu : menu.submenus) {
        shell::Submenu mapped{submenu.title, submenu.id, submenu.enabled, {}};
        for (const auto& item : submenu.items) {
            if (!has_linux_meaning(item.kind)) continue;
            const bool is_separator = item.kind == MenuItemKind::Separator;
            // Compares with the last item kept, not the last one read: A, separator, Hide,
            // separator, B gives A, separator, B. A trailing separator passes here and is popped
            // after the loop.
            if (is_separator && (mapped.items.empty() || mapped.items.back().kind == MenuItemKind::Separator)) continue;
            shell::MenuItem copy = item;
            if (copy.shortcut) copy.shortcut = to_linux(*copy.shortcut);
            mapped.items.push_back(std::move(copy));
        }
        while (!mapped.items.empty() && mapped.items.back().kind == MenuItemKind::Separator) mapped.items.pop_back();
        // A submenu whose items were all dropped is still added, empty.
        out.submenus.push_back(std::move(mapped));
    }
    return out;
}

std::string accelerator_text(const shell::Shortcut& shortcut) {
    std::string text;
    if (has(shortcut.modifiers, Modifier::Control) || has(shortcut.modifiers, Modifier::Command)) text += "<Control>";
    if (has(shortcut.modifiers, Modifier::Shift)) text += "<Shift>";
    if (has(shortcut.modifiers, Modifier::Option)) text += "<Alt>";
    text += shortcut.key;
    return text;
}

}  // namespace zenak::platform
