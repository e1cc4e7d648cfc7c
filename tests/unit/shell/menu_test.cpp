/*
 * Checks the menu bar as plain data, without a platform. default_menu() describes the bar in macOS
 * terms, with Command shortcuts; adapt_menu() turns that description into what a given desktop
 * shows, by its set of conventions. check_menu() refuses descriptions with missing titles or
 * unusable shortcuts, and standard_action() gives the action behind an item's kind.
 * strip_mnemonics() and about_panel_fields() prepare the texts that are shown.
 */
#include "shell/menu.h"

#include <gtest/gtest.h>

namespace zenak::shell {
namespace {

// A single `&` is a marker and disappears, even at the end of the text; a pair stands for one real
// ampersand. Pairs are taken from the left, so in "&&&Copy" the first two give "&" and the third
// is the marker of the C, leaving "&Copy".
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

// Flattens a submenu into one list, with "---" for a separator, so that a single comparison covers
// the items, their order and the place of each separator.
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
    // Window and Help carry fixed ids besides their titles, and the adapted Linux menu keeps the
    // Window id. Changing either string breaks whoever looks the submenu up by it.
    EXPECT_EQ(menu.submenus[4].id, std::optional<std::string>("__shell_window_menu__"));
    EXPECT_EQ(titles(menu.submenus[4]), (V{"Minimize", "Zoom", "---", "Close Window"}));
    EXPECT_EQ(menu.submenus[5].title, "Help");
    EXPECT_EQ(menu.submenus[5].id, std::optional<std::string>("__shell_help_menu__"));
    // An empty submenu is intended here: Help is part of the bar although it has no items of its
    // own.
    EXPECT_TRUE(menu.submenus[5].items.empty());
    for (const auto& submenu : menu.submenus) {
        EXPECT_TRUE(submenu.enabled);
        for (const auto& item : submenu.items) EXPECT_TRUE(item.enabled) << item.title;
    }
    EXPECT_EQ(menu.about, (AboutMetadata{"Zenak Terminal", "0.1.4", std::nullopt}));
}

// Looks items up by kind rather than by position, so a reordered menu does not disturb this test.
// An empty shortcut in the table means that the item must have none.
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
        // Counts the matches, because a kind missing from the menu would otherwise pass without a
        // single comparison.
        int seen = 0;
        for (const auto& submenu : menu.submenus) {
            for (const auto& item : submenu.items) {
                if (item.kind != e.kind) continue;
                ++seen;
                EXPECT_EQ(item.shortcut, e.shortcut) << item.title;
            }
        }
        // Close Window stands in both the File and the Window submenu, and both entries must have
        // the same shortcut. The other listed kinds occur once.
        EXPECT_EQ(seen, e.kind == MenuItemKind::CloseWindow ? 2 : 1) << static_cast<int>(e.kind);
    }
}

// An empty name must not leave a trailing space, so "About " would fail. The about data still
// contains a name, but it is not used as a replacement in the titles.
TEST(DefaultMenu, WithoutADisplayNameTheComposedTitlesAreBare) {
    const Menu menu = default_menu("", {"Zenak Terminal", "0.1.4", std::nullopt});
    const auto app = titles(menu.submenus[0]);
    EXPECT_EQ(app.front(), "About");
    // Index 4 follows from the order About, separator, Services, separator, Hide.
    EXPECT_EQ(app[4], "Hide");
    EXPECT_EQ(app.back(), "Quit");
}

// Services, Hide and Hide Others are dropped on Linux. That leaves About, three separators in a
// row and Quit, and the three have to shrink to one. The Edit and Window submenus lose nothing.
TEST(LinuxMenu, LeavesOutMacOnlyItemsAndTheirSeparators) {
    const Menu menu =
        adapt_menu(default_menu("Zenak Terminal", {"Zenak Terminal", "0.1.4", std::nullopt}), k_linux_menu_conventions);
    using V = std::vector<std::string>;
    ASSERT_EQ(menu.submenus.size(), 6u);
    EXPECT_EQ(titles(menu.submenus[0]), (V{"About Zenak Terminal", "---", "Quit Zenak Terminal"}));
    EXPECT_EQ(titles(menu.submenus[2]), (V{"Undo", "Redo", "---", "Cut", "Copy", "Paste", "Select All"}));
    EXPECT_EQ(titles(menu.submenus[4]), (V{"Minimize", "Zoom", "---", "Close Window"}));
    EXPECT_EQ(menu.submenus[4].id, std::optional<std::string>("__shell_window_menu__"));
    EXPECT_TRUE(menu.submenus[5].items.empty());
}

TEST(LinuxMenu, SeparatorsNeverLeadTrailOrDouble) {
    // Without Services and Hide the list reads separator, separator, Copy, separator, separator,
    // Paste, separator. The two in front and the one at the end must go, and the pair in the
    // middle must become one.
    Menu neutral;
    neutral.submenus.push_back(Submenu{"Odd",
                                       std::nullopt,
                                       true,
                                       {MenuItem{MenuItemKind::Separator, "", std::nullopt, true},
                                        MenuItem{MenuItemKind::Services, "Services", std::nullopt, true},
                                        MenuItem{MenuItemKind::Separator, "", std::nullopt, true},
                                        MenuItem{MenuItemKind::Copy, "Copy", std::nullopt, true},
                                        MenuItem{MenuItemKind::Separator, "", std::nullopt, true},
                                        MenuItem{MenuItemKind::Hide, "Hide", std::nullopt, true},
                                        MenuItem{MenuItemKind::Separator, "", std::nullopt, true},
                                        MenuItem{MenuItemKind::Paste, "Paste", std::nullopt, true},
                                        MenuItem{MenuItemKind::Separator, "", std::nullopt, true}}});
    const Menu menu = adapt_menu(neutral, k_linux_menu_conventions);
    EXPECT_EQ(titles(menu.submenus[0]), (std::vector<std::string>{"Copy", "---", "Paste"}));
}

// The letter stays and only the modifiers change. Command with Control, as in the full screen
// shortcut, ends up as Control alone because both become the same flag. Shift and Option are kept,
// and a shortcut without modifiers does not gain one.
TEST(LinuxMenu, CommandBecomesControl) {
    struct Case {
        Shortcut mac;
        Modifier linux;
    };
    const Case cases[] = {
        {Shortcut{'w', Modifier::Command}, Modifier::Control},
        {Shortcut{'z', Modifier::Command | Modifier::Shift}, Modifier::Control | Modifier::Shift},
        {Shortcut{'f', Modifier::Command | Modifier::Control}, Modifier::Control},
        {Shortcut{'h', Modifier::Command | Modifier::Option}, Modifier::Control | Modifier::Option},
        {Shortcut{'k', Modifier::None}, Modifier::None},
    };
    for (const auto& c : cases) {
        Menu neutral;
        neutral.submenus.push_back(
            Submenu{"M", std::nullopt, true, {MenuItem{MenuItemKind::Copy, "Copy", c.mac, true}}});
        const Menu menu = adapt_menu(neutral, k_linux_menu_conventions);
        const auto& shortcut = menu.submenus[0].items[0].shortcut;
        // Stops before the dereference below if adapting the menu lost the shortcut.
        ASSERT_TRUE(shortcut);
        EXPECT_EQ(*shortcut, (Shortcut{c.mac.key, c.linux})) << c.mac.key;
        // On a desktop with a Command key nothing changes.
        EXPECT_EQ(adapt_menu(neutral, k_macos_menu_conventions), neutral);
    }
}

TEST(MenuCheck, RefusesWhatNoBackendCouldShow) {
    // Wraps one item in an otherwise valid menu, so that a refusal can only come from the part
    // under test. The submenu title "Edit" appears in some of the expected messages.
    const auto menu_with = [](MenuItem entry, std::string submenu_title = "Edit") {
        Menu menu;
        menu.submenus.push_back(Submenu{std::move(submenu_title), std::nullopt, true, {std::move(entry)}});
        return menu;
    };
    struct Case {
        const char* name;
        Menu menu;
        const char* error;  // empty: accepted
    };
    // The first two rows must be accepted; the second shows that bare titles and an empty version
    // are no reason to refuse. The others break one rule each: a shortcut key is a lower-case
    // letter, a separator has neither title nor shortcut, and other items and submenus need a
    // title.
    const Case cases[] = {
        {"the default menu", default_menu("Zenak Terminal", {"Zenak Terminal", "0.1.4", std::nullopt}), ""},
        {"the bare default menu", default_menu("", {"Zenak Terminal", "", std::nullopt}), ""},
        {"upper-case key", menu_with(MenuItem{MenuItemKind::Copy, "Copy", Shortcut{'C', Modifier::Command}, true}),
         "the shortcut of the menu item `Copy` is not a lower-case letter"},
        {"digit key", menu_with(MenuItem{MenuItemKind::Copy, "Copy", Shortcut{'1', Modifier::Command}, true}),
         "the shortcut of the menu item `Copy` is not a lower-case letter"},
        {"no key", menu_with(MenuItem{MenuItemKind::Copy, "Copy", Shortcut{0, Modifier::Command}, true}),
         "the shortcut of the menu item `Copy` is not a lower-case letter"},
        {"titled separator", menu_with(MenuItem{MenuItemKind::Separator, "-", std::nullopt, true}),
         "a separator in the menu `Edit` has a title or a shortcut"},
        {"separator with a shortcut",
         menu_with(MenuItem{MenuItemKind::Separator, "", Shortcut{'s', Modifier::Command}, true}),
         "a separator in the menu `Edit` has a title or a shortcut"},
        {"untitled item", menu_with(MenuItem{MenuItemKind::Paste, "", std::nullopt, true}),
         "an item of the menu `Edit` has no title"},
        {"untitled submenu", menu_with(MenuItem{MenuItemKind::Paste, "Paste", std::nullopt, true}, ""),
         "a submenu of the menu bar has no title"},
    };
    for (const auto& c : cases) {
        const auto checked = check_menu(c.menu);
        if (*c.error == 0) {
            // The error text on the right is evaluated only if the check fails, so an accepted
            // menu is never asked for its error.
            EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error().text();
        } else {
            // Has to be fatal, because the next line reads the error, which exists only for a
            // refused menu.
            ASSERT_FALSE(checked.ok()) << c.name;
            EXPECT_EQ(checked.error().text(), c.error) << c.name;
        }
    }
}

// Collects title and action in menu order, so the comparison below covers both the mapping and its
// completeness. Close Window is listed twice because two submenus contain it, with the same
// action.
TEST(MenuActions, EachItemOfTheDefaultMenuHasItsStandardAction) {
    const Menu menu = default_menu("Zenak Terminal", {"Zenak Terminal", "0.1.4", std::nullopt});
    std::vector<std::pair<std::string, StandardAction>> actions;
    for (const auto& submenu : menu.submenus) {
        for (const auto& entry : submenu.items) {
            const auto action = standard_action(entry.kind);
            // Separators are the only entries without an action. A new kind of item that
            // standard_action() does not know would be caught here once the default menu contains
            // it.
            EXPECT_EQ(action.has_value(), entry.kind != MenuItemKind::Separator) << entry.title;
            if (action) actions.emplace_back(entry.title, *action);
        }
    }
    using A = StandardAction;
    EXPECT_EQ(actions, (std::vector<std::pair<std::string, StandardAction>>{
                           {"About Zenak Terminal", A::ShowAbout},
                           {"Services", A::ShowServices},
                           {"Hide Zenak Terminal", A::HideApplication},
                           {"Hide Others", A::HideOtherApplications},
                           {"Quit Zenak Terminal", A::Quit},
                           {"Close Window", A::CloseWindow},
                           {"Undo", A::Undo},
                           {"Redo", A::Redo},
                           {"Cut", A::Cut},
                           {"Copy", A::Copy},
                           {"Paste", A::Paste},
                           {"Select All", A::SelectAll},
                           {"Toggle Full Screen", A::ToggleFullScreen},
                           {"Minimize", A::Minimize},
                           {"Zoom", A::Zoom},
                           {"Close Window", A::CloseWindow},
                       }));
    // The application-wide ones act with no window at all; the rest need the key window.
    for (const auto& [title, action] : actions) {
        // These five concern the application as a whole. Putting a window action in this group, or
        // one of these outside it, makes the check below fail for that title.
        const bool application_wide = action == A::ShowAbout || action == A::ShowServices || action == A::Quit ||
                                      action == A::HideApplication || action == A::HideOtherApplications;
        EXPECT_EQ(acts_on_key_window(action), !application_wide) << title;
    }
}

TEST(AboutPanel, ShowsNameAndVersionAndACopyrightOnlyWhenSet) {
    using K = AboutField::Kind;
    EXPECT_EQ(about_panel_fields({"Zenak Terminal", "0.1.4", std::nullopt}),
              (std::vector<AboutField>{{K::Name, "Zenak Terminal"}, {K::Version, "0.1.4"}}));
    EXPECT_EQ(
        about_panel_fields({"Zenak Terminal", "0.1.4", "(c) Zenak"}),
        (std::vector<AboutField>{{K::Name, "Zenak Terminal"}, {K::Version, "0.1.4"}, {K::Copyright, "(c) Zenak"}}));
}

}  // namespace
}  // namespace zenak::shell
