// The menu bar's shortcuts in GTK's accelerator notation, checked against GTK's own parser:
// a text GTK reads differently would leave a menu item without its shortcut.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/gtk/menu_bar.h"
#include "shell/menu.h"

namespace zenak::platform::gtk {
namespace {

using shell::Modifier;
using shell::Shortcut;

TEST(AcceleratorText, GtkReadsBackTheShortcut) {
    struct Case {
        Shortcut mac;  // as the neutral menu has it
        const char* accelerator;
        guint key;
        GdkModifierType modifiers;
    };
    const Case cases[] = {
        {Shortcut{'w', Modifier::Command}, "<Control>w", GDK_KEY_w, GDK_CONTROL_MASK},
        {Shortcut{'z', Modifier::Command | Modifier::Shift}, "<Control><Shift>z", GDK_KEY_z,
         GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
        {Shortcut{'f', Modifier::Command | Modifier::Control}, "<Control>f", GDK_KEY_f, GDK_CONTROL_MASK},
        {Shortcut{'h', Modifier::Command | Modifier::Option}, "<Control><Alt>h", GDK_KEY_h,
         GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK)},
        {Shortcut{'k', Modifier::None}, "k", GDK_KEY_k, GdkModifierType(0)},
    };
    for (const auto& c : cases) {
        shell::Menu neutral;
        neutral.submenus.push_back(
            shell::Submenu{"M", std::nullopt, true, {shell::MenuItem{shell::MenuItemKind::Copy, "Copy", c.mac, true}}});
        const auto& shortcut =
            shell::adapt_menu(neutral, shell::k_linux_menu_conventions).submenus[0].items[0].shortcut;
        ASSERT_TRUE(shortcut);
        const std::string text = accelerator_text(*shortcut);
        EXPECT_EQ(text, c.accelerator);
        guint key = 0;
        GdkModifierType modifiers{};
        gtk_accelerator_parse(text.c_str(), &key, &modifiers);
        EXPECT_EQ(key, c.key) << text;
        EXPECT_EQ(modifiers, c.modifiers) << text;
    }
}

}  // namespace
}  // namespace zenak::platform::gtk
