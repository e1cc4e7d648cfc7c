#include "shell/menu.h"

#include <gtest/gtest.h>

#include "platform/linux_menu.h"

namespace zenak::shell {
namespace {

TEST(StripMnemonics, RemovesMarkersAndKeepsDoubledAmpersands) {
    struct Case {
        const char* source;
        const char* shown;
    };
    const Case cases[] = {
        {"C&lose Window", "Close Window"},
        {"Cu&t", "Cut"},
        {"Select &All", "Select All"},
        {"Fish && Chips", "Fish & Chips"},
        {"&&&Copy", "&Copy"},
        {"trailing&", "trailing"},
        {"&", ""},
        {"no markers", "no markers"},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_mnemonics(c.source), c.shown) << c.source;
}

std::vector<std::string> titles(const Submenu& submenu) {
    std::vector<std::string> out;
    for (const auto& item : submenu.items) out.push_back(item.kind == MenuItemKind::Separator ? "---" : item.title);
    return out;
}

TEST(DefaultMenu, HasTheSixSubmenusInOrderWithTheirItems) {
    const Menu menu = default_menu("Zenak Terminal", {"Zenak Terminal", "0.1.4", std::nullopt});
    ASSERT_EQ(menu.submenus.size(), 6u);
    using V = std::vector<std::string>;
    EXPECT_EQ(menu.submenus[0].title, "Zenak Terminal");
    EXPECT_EQ(titles(menu.submenus[0]), (V{"About Zenak Terminal", "---", "Services", "---", "Hide Zenak Terminal",
                                           "Hide Others", "---", "Quit Zenak Terminal"}));
    EXPECT_EQ(menu.submenus[1].title, "File");
    EXPECT_EQ(titles(menu.submenus[1]), (V{"Close Window"}));
    EXPECT_EQ(menu.submenus[2].title, "Edit");
    EXPECT_EQ(titles(menu.submenus[2]), (V{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(menu.submenus[3].title, "View");
    EXPECT_EQ(titles(menu.submenus[3]), (V{"Toggle Full Screen"}));
    EXPECT_EQ(menu.submenus[4].title, "Window");
    EXPECT_EQ(menu.submenus[4].id, std::optional<std::string>("__shell_window_menu__"));
    EXPECT_EQ(titles(menu.submenus[4]), (V{"Minimize", "Zoom", "---", "Close Window"}));
    EXPECT_EQ(menu.submenus[5].title, "Help");
    EXPECT_EQ(menu.submenus[5].id, std::optional<std::string>("__shell_help_menu__"));
    EXPECT_TRUE(menu.submenus[5].items.empty());
    for (const auto& submenu : menu.submenus) {
        EXPECT_TRUE(submenu.enabled);
        for (const auto& item : submenu.items) EXPECT_TRUE(item.enabled) << item.title;
    }
    EXPECT_EQ(menu.about, (AboutMetadata{"Zenak Terminal", "0.1.4", std::nullopt}));
}

TEST(DefaultMenu, ShortcutsAreTheStandardOnes) {
    const Menu menu = default_menu("Zenak Terminal", {"Zenak Terminal", "0.1.4", std::nullopt});
    struct Expected {
        MenuItemKind kind;
        std::optional<Shortcut> shortcut;
    };
    const Expected expected[] = {
        {MenuItemKind::About, std::nullopt},
        {MenuItemKind::Services, std::nullopt},
        {MenuItemKind::Hide, Shortcut{'h', Modifier::Command}},
        {MenuItemKind::HideOthers, Shortcut{'h', Modifier::Command | Modifier::Option}},
        {MenuItemKind::Quit, Shortcut{'q', Modifier::Command}},
        {MenuItemKind::CloseWindow, Shortcut{'w', Modifier::Command}},
        {MenuItemKind::Undo, Shortcut{'z', Modifier::Command}},
        {MenuItemKind::Redo, Shortcut{'z', Modifier::Command | Modifier::Shift}},
        {MenuItemKind::Cut, Shortcut{'x', Modifier::Command}},
        {MenuItemKind::Copy, Shortcut{'c', Modifier::Command}},
        {MenuItemKind::Paste, Shortcut{'v', Modifier::Command}},
        {MenuItemKind::SelectAll, Shortcut{'a', Modifier::Command}},
        {MenuItemKind::ToggleFullScreen, Shortcut{'f', Modifier::Command | Modifier::Control}},
        {MenuItemKind::Minimize, Shortcut{'m', Modifier::Command}},
        {MenuItemKind::Zoom, std::nullopt},
    };
    for (const auto& e : expected) {
        int seen = 0;
        for (const auto& submenu : menu.submenus) {
            for (const auto& item : submenu.items) {
                if (item.kind != e.kind) continue;
                ++seen;
                EXPECT_EQ(item.shortcut, e.shortcut) << item.title;
            }
        }
        EXPECT_EQ(seen, e.kind == MenuItemKind::CloseWindow ? 2 : 1) << static_cast<int>(e.kind);
    }
}

TEST(DefaultMenu, WithoutADisplayNameTheComposedTitlesAreBare) {
    const Menu menu = default_menu("", {"Zenak Terminal", "0.1.4", std::nullopt});
    const auto app = titles(menu.submenus[0]);
    EXPECT_EQ(app.front(), "About");
    EXPECT_EQ(app[4], "Hide");
    EXPECT_EQ(app.back(), "Quit");
}

TEST(LinuxMenu, LeavesOutMacOnlyItemsAndTheirSeparators) {
    const Menu menu = platform::linux_menu(default_menu("Zenak Terminal", {"Zenak Terminal", "0.1.4", std::nullopt}));
    using V = std::vector<std::string>;
    ASSERT_EQ(menu.submenus.size(), 6u);
    EXPECT_EQ(titles(menu.submenus[0]), (V{"About Zenak Terminal", "---", "Quit Zenak Terminal"}));
    EXPECT_EQ(titles(menu.submenus[2]), (V{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(titles(menu.submenus[4]), (V{"Minimize", "Zoom", "---", "Close Window"}));
    EXPECT_EQ(menu.submenus[4].id, std::optional<std::string>("__shell_window_menu__"));
    EXPECT_TRUE(menu.submenus[5].items.empty());
}

TEST(LinuxMenu, SeparatorsNeverLeadTrailOrDouble) {
    Menu neutral;
    neutral.submenus.push_back(Submenu{"Odd", std::nullopt, true,
                                       {MenuItem{MenuItemKind::Separator, "", std::nullopt, true},
                                        MenuItem{MenuItemKind::Services, "Services", std::nullopt, true},
                                        MenuItem{MenuItemKind::Separator, "", std::nullopt, true},
                                        MenuItem{MenuItemKind::Copy, "Copy", std::nullopt, true},
                                        MenuItem{MenuItemKind::Separator, "", std::nullopt, true},
                                        MenuItem{MenuItemKind::Hide, "Hide", std::nullopt, true},
                                        MenuItem{MenuItemKind::Separator, "", std::nullopt, true},
                                        MenuItem{MenuItemKind::Paste, "Paste", std::nullopt, true},
                                        MenuItem{MenuItemKind::Separator, "", std::nullopt, true}}});
    const Menu menu = platform::linux_menu(neutral);
    EXPECT_EQ(titles(menu.submenus[0]), (std::vector<std::string>{"Copy", "---", "Paste"}));
}

TEST(LinuxMenu, CommandBecomesControl) {
    struct Case {
        Shortcut mac;
        const char* accelerator;
    };
    const Case cases[] = {
        {Shortcut{'w', Modifier::Command}, "<Control>w"},
        {Shortcut{'z', Modifier::Command | Modifier::Shift}, "<Control><Shift>z"},
        {Shortcut{'f', Modifier::Command | Modifier::Control}, "<Control>f"},
        {Shortcut{'h', Modifier::Command | Modifier::Option}, "<Control><Alt>h"},
        {Shortcut{'k', Modifier::None}, "k"},
    };
    for (const auto& c : cases) {
        Menu neutral;
        neutral.submenus.push_back(Submenu{"M", std::nullopt, true, {MenuItem{MenuItemKind::Copy, "Copy", c.mac, true}}});
        const Menu menu = platform::linux_menu(neutral);
        const auto& shortcut = menu.submenus[0].items[0].shortcut;
        ASSERT_TRUE(shortcut);
        EXPECT_FALSE(has(shortcut->modifiers, Modifier::Command));
        EXPECT_EQ(platform::accelerator_text(*shortcut), c.accelerator);
    }
}

}  // namespace
}  // namespace zenak::shell
