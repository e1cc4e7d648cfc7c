/*
 * Checks a menu model before it is shown, stopping at the first fault with an error text that
 * quotes the title of the submenu or item concerned, where it has one.
 */
#include "platform/menu_model.h"

namespace zenak::platform {

Result<void> check_menu(const Menu& menu) {
    for (const auto& submenu : menu.submenus) {
        if (submenu.title.empty()) return Error("a submenu of the menu bar has no title");
        for (const auto& entry : submenu.items) {
            if (entry.kind == MenuItemKind::Separator) {
                if (!entry.title.empty() || entry.shortcut) {
                    return Error("a separator in the menu `" + submenu.title + "` has a title or a shortcut");
                }
                continue;
            }
            if (entry.title.empty()) return Error("an item of the menu `" + submenu.title + "` has no title");
            // The key must lie between `a` and `z`, so `N` is refused, as is the default key 0 of
            // a shortcut that was never filled in. The modifiers are not checked.
            if (entry.shortcut && (entry.shortcut->key < 'a' || entry.shortcut->key > 'z')) {
                return Error("the shortcut of the menu item `" + entry.title + "` is not a lower-case letter");
            }
        }
    }
    return success();
}

}  // namespace zenak::platform
