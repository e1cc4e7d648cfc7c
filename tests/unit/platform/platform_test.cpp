// The checks every backend gets for free: the public operations of Platform refuse bad input
// before a backend hook is called, and keep the window registry whichever way a window goes.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/fake_platform.h"
#include "shell/menu.h"

namespace zenak::platform {
namespace {

// Records what reached the backend.
class HookRecorder : public testing::FakePlatform {
public:
    // Labels in the order in which they reached the backend hook. A request that the public
    // create_window refuses leaves no entry, which is how the tests tell a refusal before the
    // backend from one inside it.
    std::vector<std::string> created;
    // Grows together with `created`, so the same index belongs to the same window. An entry is
    // empty when the window arrived without an icon.
    std::vector<std::optional<Icon>> icons;

protected:
    // Notes the call first and then lets the fake do its work, so an attempt is recorded whatever
    // the fake returns.
    Result<void> create_window_impl(const WindowSettings& window, const WebViewSettings& web_view) override {
        created.push_back(window.label);
        icons.push_back(window.icon);
        return FakePlatform::create_window_impl(window, web_view);
    }
};

// Stands in for the core. It ignores the events except for destroyed windows, whose labels it
// keeps in order of arrival.
class NoEvents : public PlatformEvents {
public:
    void on_ready() override {}
    bool on_reopen(bool flag) override { return flag; }
    void on_menu_item(shell::MenuItemKind, std::string_view) override {}
    void on_close_requested(std::string_view) override {}
    // Stores a copy of the label, because a string_view does not own its characters and may not
    // outlast the call.
    void on_window_destroyed(std::string_view label) override { destroyed.emplace_back(label); }
    void on_window_event(std::string_view, const WindowEvent&) override {}
    void on_web_view_event(std::string_view, const WebViewEvent&) override {}
    void on_page_load_failed(std::string_view, std::string_view, const LoadFailure&) override {}
    std::vector<std::string> destroyed;
};

WindowSettings window_named(std::string label) {
    WindowSettings window;
    window.label = std::move(label);
    return window;
}

// The schemes get a null handler, as these tests look only at their names. The list is taken by
// value so that its strings can be moved out.
WebViewSettings web_view_named(std::string label, std::vector<std::string> schemes = {}) {
    WebViewSettings web_view;
    web_view.label = std::move(label);
    for (auto& name : schemes) web_view.schemes.push_back(CustomScheme{std::move(name), nullptr});
    return web_view;
}

// Runs `inside` within the loop of a recording platform.
template <typename Body>
void inside_run(HookRecorder& platform, NoEvents& events, Body inside) {
    // The script receives the platform's relay, not `events` itself. An event sent through the
    // relay passes the platform's own bookkeeping before it reaches `events`. The lambda holds
    // references to this function's arguments and is meant to run only during the run() call
    // below.
    platform.script = [&](PlatformEvents& relay) { inside(relay); };
    // Ends the loop once the script is done, so that run() returns and the caller can inspect what
    // was recorded.
    platform.terminate_after_script = true;
    (void)platform.run(events);
}

// Each case has a fresh platform in which a window named `taken` already exists, so the clash of
// labels can be tested and the record has a known first entry.
TEST(PlatformChecks, CreateWindowRefusesBadLabelsAndSchemesBeforeTheBackend) {
    struct Case {
        const char* what;
        WindowSettings window;
        WebViewSettings web_view;
        const char* error;  // empty: created
    };
    // The accepted case shows the characters a scheme name may have after its first letter:
    // lower-case letters, digits, plus, minus and dot. In the last case the two `ipc` entries have
    // another scheme between them, so comparing neighbours only would not find the repetition.
    const Case cases[] = {
        {"fine", window_named("main"), web_view_named("main", {"shell", "ipc", "x-a+b.1"}), ""},
        {"taken", window_named("taken"), web_view_named("taken"), "a window with the label `taken` already exists"},
        {"empty label", window_named(""), web_view_named(""), "a window needs a label"},
        {"labels differ", window_named("main"), web_view_named("other"), "the web view label must be the window label"},
        {"upper-case scheme", window_named("main"), web_view_named("main", {"IPC"}), "`IPC` is not a URL scheme name"},
        {"scheme with a colon", window_named("main"), web_view_named("main", {"ipc:"}),
         "`ipc:` is not a URL scheme name"},
        {"scheme starting with a digit", window_named("main"), web_view_named("main", {"1ipc"}),
         "`1ipc` is not a URL scheme name"},
        {"empty scheme", window_named("main"), web_view_named("main", {""}), "`` is not a URL scheme name"},
        {"scheme twice", window_named("main"), web_view_named("main", {"ipc", "shell", "ipc"}),
         "the scheme `ipc` is registered twice"},
    };
    for (const auto& c : cases) {
        HookRecorder platform;
        NoEvents events;
        inside_run(platform, events, [&](PlatformEvents&) {
            // A failing ASSERT inside this lambda returns from the lambda alone; the loop over the
            // cases goes on.
            ASSERT_TRUE(platform.create_window(window_named("taken"), web_view_named("taken")).ok());
            const auto created = platform.create_window(c.window, c.web_view);
            // An empty error text marks the case that must succeed.
            if (*c.error == 0) {
                EXPECT_TRUE(created.ok()) << c.what << ": " << created.error().text();
                EXPECT_EQ(platform.created, (std::vector<std::string>{"taken", c.window.label})) << c.what;
            } else {
                ASSERT_FALSE(created.ok()) << c.what;
                EXPECT_EQ(created.error().text(), c.error) << c.what;
                // Only the window made beforehand is in the record, so the refused request never
                // reached the hook.
                EXPECT_EQ(platform.created, (std::vector<std::string>{"taken"})) << c.what;
            }
        });
    }
}

// Tries before the loop starts and again after it has ended. Both are refused by the public
// operation, so the hook's record stays empty.
TEST(PlatformChecks, WindowsAreOnlyCreatedWhileTheLoopRuns) {
    HookRecorder platform;
    const auto before = platform.create_window(window_named("main"), web_view_named("main"));
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error().text(), "windows can only be created while the event loop runs");
    NoEvents events;
    inside_run(platform, events, [](PlatformEvents&) {});
    EXPECT_FALSE(platform.create_window(window_named("main"), web_view_named("main")).ok());
    EXPECT_TRUE(platform.created.empty());
}

// Follows two windows, one closed through destroy_window and one reported as gone by the backend.
// Creating each label again is the real proof, because a stale registry entry would make
// create_window answer that the label already exists.
TEST(PlatformChecks, ALabelIsFreeAgainOnceItsWindowIsGoneEitherWay) {
    HookRecorder platform;
    NoEvents events;
    inside_run(platform, events, [&](PlatformEvents& relay) {
        ASSERT_TRUE(platform.create_window(window_named("a"), web_view_named("a")).ok());
        ASSERT_TRUE(platform.create_window(window_named("b"), web_view_named("b")).ok());
        EXPECT_TRUE(platform.has_window("a"));
        // Closed by the core.
        EXPECT_TRUE(platform.destroy_window("a"));
        EXPECT_FALSE(platform.has_window("a"));
        EXPECT_TRUE(platform.create_window(window_named("a"), web_view_named("a")).ok());
        // Destroyed by the system: the backend only reports it.
        platform.windows.erase("b");
        // The report goes through the relay, which takes the label out of the registry and passes
        // the event on. Calling `events` directly would leave `b` registered.
        relay.on_window_destroyed("b");
        EXPECT_FALSE(platform.has_window("b"));
        EXPECT_TRUE(platform.create_window(window_named("b"), web_view_named("b")).ok());
    });
    // The core heard of both, through the relay.
    EXPECT_EQ(events.destroyed, (std::vector<std::string>{"a", "b"}));
}

// A bad icon does not fail the creation: the window is still made and reaches the hook without its
// icon.
TEST(PlatformChecks, AnIconWhosePixelsDoNotMatchItsSizeIsLeftOut) {
    struct Case {
        const char* what;
        Icon icon;
        bool kept;
    };
    // RGBA takes four bytes per pixel, so 2 x 1 needs 2 * 1 * 4 = 8 bytes, and 7 or 9 do not
    // match. In the last two cases the byte count does agree with the product, 0 * 0 * 4 = 0 and
    // -1 * -1 * 4 = 4, so they are caught only if each side is also required to be positive.
    const Case cases[] = {
        {"2 x 1 RGBA", Icon{std::vector<std::uint8_t>(8, 0xFF), 2, 1}, true},
        {"a pixel short", Icon{std::vector<std::uint8_t>(7, 0xFF), 2, 1}, false},
        {"a byte over", Icon{std::vector<std::uint8_t>(9, 0xFF), 2, 1}, false},
        {"no size", Icon{{}, 0, 0}, false},
        {"negative size", Icon{std::vector<std::uint8_t>(4, 0xFF), -1, -1}, false},
    };
    for (const auto& c : cases) {
        HookRecorder platform;
        NoEvents events;
        inside_run(platform, events, [&](PlatformEvents&) {
            WindowSettings window = window_named("main");
            window.icon = c.icon;
            ASSERT_TRUE(platform.create_window(window, web_view_named("main")).ok()) << c.what;
        });
        // Stops before icons[0] is read if the window did not arrive.
        ASSERT_EQ(platform.icons.size(), 1u) << c.what;
        EXPECT_EQ(platform.icons[0].has_value(), c.kept) << c.what;
    }
}

// A null task and an empty URL are answered with false and leave nothing behind in the fake's
// lists.
TEST(PlatformChecks, PostsAndLoadsWithNothingToDoAreRefused) {
    HookRecorder platform;
    NoEvents events;
    inside_run(platform, events, [&](PlatformEvents&) {
        ASSERT_TRUE(platform.create_window(window_named("main"), web_view_named("main")).ok());
        EXPECT_FALSE(platform.post(nullptr));
        EXPECT_FALSE(platform.post_after(std::chrono::milliseconds(5), nullptr));
        // A delay in the past counts as none: the task is queued, not timed.
        EXPECT_TRUE(platform.post_after(std::chrono::milliseconds(-20), [] {}));
        // Still empty after both post_after calls: the null task was refused and the one with the
        // negative delay did not become a timer.
        EXPECT_TRUE(platform.timers.empty());
        EXPECT_FALSE(platform.load_url("main", ""));
        EXPECT_TRUE(platform.loads.empty());
        EXPECT_TRUE(platform.load_url("main", "https://terminal.zenak.cloud/"));
    });
    EXPECT_EQ(platform.loads, (std::vector<std::string>{"https://terminal.zenak.cloud/"}));
}

// Menus can be installed without a running loop, unlike windows. A valid menu goes in first, so
// the count of one at the end shows that the refused menu was not handed to the backend.
TEST(PlatformChecks, AMenuThatCannotBeShownIsRefusedBeforeTheBackend) {
    HookRecorder platform;
    shell::Menu menu = shell::default_menu("Zenak Terminal", {"Zenak Terminal", "0.1.4", std::nullopt});
    ASSERT_TRUE(platform.install_menu(menu).ok());
    // The position must be that of `Close Window` in the default menu, since the expected error
    // names that item; reordering default_menu would break this test. The upper-case W is the only
    // thing wrong with the menu.
    menu.submenus[1].items[0].shortcut = shell::Shortcut{'W', shell::Modifier::Command};
    const auto refused = platform.install_menu(menu);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "the shortcut of the menu item `Close Window` is not a lower-case letter");
    EXPECT_EQ(platform.menus.size(), 1u);
}

}  // namespace
}  // namespace zenak::platform
