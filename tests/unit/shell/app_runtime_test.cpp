/*
 * Runs a real AppRuntime against a FakePlatform and checks the exit status, the clean-up log and
 * the events that reach the page. A test hands the fake a script, which run() plays once the setup
 * has opened its window, so the script stands for whatever the desktop would report. What the
 * runtime asks for in return is read back from the fake's records and from RecordingListeners.
 * Scripts, hooks and window settings therefore have to be in place before run(), unless the script
 * itself sets them. The ShellEvents tests cover the translation of platform reports into named
 * events with JSON payloads, the last of them without any loop.
 */
#include "shell/app_runtime.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_platform.h"

namespace zenak::shell {
namespace {

using testing::FakePlatform;

// Plays the page's side of event delivery. The two methods are independent: has_listener() answers
// from the event name alone and ignores the label, while emit() records the event whether or not
// anyone claimed to listen.
class RecordingListeners : public PageEventListeners {
public:
    // With `listened` left empty, no named event matches, so by default a close request meets no
    // objection from the page.
    bool has_listener(std::string_view, std::string_view event_name) const override { return event_name == listened; }
    void emit(std::string_view label, const ShellEvent& event) override {
        emitted.push_back(std::string(label) + " " + event.name);
    }
    std::string listened;
    std::vector<std::string> emitted;
};

// Sets the label and leaves the other settings at their defaults, since these tests tell windows
// apart by label alone.
platform::WindowSettings window_named(const char* label) {
    platform::WindowSettings window;
    window.label = label;
    return window;
}

platform::WebViewSettings web_view_named(const char* label) {
    platform::WebViewSettings web_view;
    web_view.label = label;
    return web_view;
}

// A runtime whose setup opens the "main" window, with a clean-up log.
struct Fixture {
    // Declared before `runtime`, which is built with a reference to it. Members are destroyed in
    // reverse order, so the platform also outlives the runtime.
    FakePlatform platform;
    AppRuntime runtime{platform};
    RecordingListeners listeners;
    std::vector<std::string> log;

    Fixture() {
        // The runtime gets a raw pointer and the clean-up steps below capture `this`, so a Fixture
        // has to stay at one address for as long as its runtime is in use.
        runtime.set_page_listeners(&listeners);
        // The lambda is only stored here and runs during run(). Its result matters: a failed
        // create_window() travels back through it and ends the run with status 101.
        runtime.set_setup(
            [](AppRuntime& app) { return app.create_window(window_named("main"), web_view_named("main")); });
        // Steps run in the order they were added, which the first test checks by comparing the
        // whole log.
        runtime.exit_sequence().add_cleanup([this] { log.push_back("application resources"); });
        runtime.exit_sequence().add_cleanup([this] { log.push_back("window resources"); });
        runtime.exit_sequence().add_cleanup([this] { log.push_back("web view resources"); });
    }
};

// Follows one close request to the end: nobody listens for it, so the runtime destroys the window,
// the fake reports that back through on_window_destroyed(), and losing the last window makes the
// runtime ask the platform to quit. The clean-up and then the final hook follow once the loop has
// ended.
TEST(Lifecycle, ClosingTheLastWindowEndsWithStatusZeroAfterTheCleanUp) {
    Fixture f;
    f.platform.script = [](platform::PlatformEvents& events) { events.on_close_requested("main"); };
    // The hook returns the code it was given, so it leaves the status alone. Its log entry is
    // there to show that it runs after the three clean-up steps.
    f.runtime.exit_sequence().set_final_hook([&](int code) {
        f.log.push_back("final " + std::to_string(code));
        return code;
    });
    EXPECT_EQ(f.runtime.run(), 0);
    EXPECT_EQ(f.platform.destroyed, std::vector<std::string>{"main"});
    // The close request is emitted although has_listener() said no. That answer decides whether
    // the window stays open, not whether the event is sent.
    EXPECT_EQ(f.listeners.emitted,
              (std::vector<std::string>{"main shell://close-requested", "main shell://destroyed"}));
    EXPECT_TRUE(f.platform.quit_called());
    EXPECT_EQ(f.log,
              (std::vector<std::string>{"application resources", "window resources", "web view resources", "final 0"}));
    EXPECT_EQ(f.runtime.window_count(), 0u);
}

// The same close request as above, but now a page claims the event. The runtime emits it and
// leaves the decision to the page, so there is no destroy call, no "destroyed" event and no quit.
TEST(Lifecycle, AListenerForTheCloseRequestHoldsTheWindowOpen) {
    Fixture f;
    f.listeners.listened = "shell://close-requested";
    f.platform.script = [](platform::PlatformEvents& events) { events.on_close_requested("main"); };
    // Ends the loop from the platform's side with the window still open. quit_called() can then
    // only be true if the runtime itself asked to quit.
    f.platform.terminate_after_script = true;
    EXPECT_EQ(f.runtime.run(), 0);
    EXPECT_TRUE(f.platform.destroyed.empty());
    EXPECT_FALSE(f.platform.quit_called());
    EXPECT_EQ(f.listeners.emitted, std::vector<std::string>{"main shell://close-requested"});
}

// When the platform ends the loop by itself, windows are not closed one by one and the page hears
// nothing. The clean-up still has to run in full.
TEST(Lifecycle, QuitFromThePlatformEndsWithZeroAndNoCloseEvents) {
    Fixture f;
    f.platform.terminate_after_script = true;
    EXPECT_EQ(f.runtime.run(), 0);
    EXPECT_TRUE(f.listeners.emitted.empty());
    EXPECT_TRUE(f.platform.destroyed.empty());
    // Three entries are the three clean-up steps. No final hook is set here, so there is no
    // fourth.
    EXPECT_EQ(f.log.size(), 3u);
}

TEST(Lifecycle, AnExitRequestedFromAnotherThreadEndsWithItsCode) {
    Fixture f;
    f.platform.script = [&](platform::PlatformEvents&) {
        // The worker is joined inside the script, so the request is in before the fake starts on
        // its queue. The fake's loop ends as soon as that queue is empty, and without the join it
        // could be over before the request arrived.
        std::thread worker([&] { EXPECT_TRUE(f.runtime.exit_sequence().request_exit(7)); });
        worker.join();
    };
    EXPECT_EQ(f.runtime.run(), 7);
    EXPECT_EQ(f.log.size(), 3u);
    // The loop is gone: a later request is refused, and the caller cleans up itself.
    EXPECT_FALSE(f.runtime.exit_sequence().request_exit(3));
}

// The requested code and the process status are two different things once a hook is set: the hook
// receives 2147483647 unchanged, and the 0 it returns is what run() gives back.
TEST(Lifecycle, TheFinalHookDecidesTheStatusOfARestart) {
    Fixture f;
    int seen = -1;
    f.platform.script = [&](platform::PlatformEvents&) {
        // The hook is installed while the loop is already running. That is early enough, because
        // it is not used until the loop has ended.
        f.runtime.exit_sequence().set_final_hook([&](int code) {
            seen = code;
            return 0;
        });
        EXPECT_TRUE(f.runtime.exit_sequence().request_exit(2147483647));
    };
    EXPECT_EQ(f.runtime.run(), 0);
    EXPECT_EQ(seen, 2147483647);
}

// The second request also gets true, although its code 5 is dropped. The return value says that an
// exit is under way, not that this caller's code was taken.
TEST(Lifecycle, OnlyTheFirstExitRequestCounts) {
    Fixture f;
    f.platform.script = [&](platform::PlatformEvents&) {
        EXPECT_TRUE(f.runtime.exit_sequence().request_exit(4));
        EXPECT_TRUE(f.runtime.exit_sequence().request_exit(5));
    };
    EXPECT_EQ(f.runtime.run(), 4);
}

TEST(Lifecycle, CleanUpRunsOnceEvenWhenCalledAgain) {
    FakePlatform platform;
    // An ExitSequence needs only a platform. No loop ever runs here, so run_cleanup() and finish()
    // are called directly.
    ExitSequence exit(platform);
    int runs = 0;
    // The first step raises `runs` to 1 and adds a second one, which raises it to 2 in the same
    // pass. Steps are added while the list is being worked through, so the pass must cope with a
    // list that grows.
    exit.add_cleanup([&] {
        ++runs;
        // A step may add another; it runs in the same pass.
        exit.add_cleanup([&] { ++runs; });
    });
    exit.run_cleanup();
    exit.run_cleanup();
    // finish() comes after two explicit clean-ups and must not repeat the steps. With no final
    // hook it returns the code it was given.
    EXPECT_EQ(exit.finish(0), 0);
    EXPECT_EQ(runs, 2);
}

TEST(Lifecycle, AFailedSetupIsFatalWithoutCleanUp) {
    Fixture f;
    // Makes the fake refuse create_window(). The error goes through the setup function to run(),
    // which prints it after its own prefix and returns 101.
    f.platform.create_error = "the web view cannot be created";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(f.runtime.run(), 101);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to setup app: the web view cannot be created\n");
    // The clean-up steps were registered but are not run on this path, unlike after a loop that
    // has ended.
    EXPECT_TRUE(f.log.empty());
}

TEST(Lifecycle, ASecondWindowWithTheSameLabelIsRefused) {
    Fixture f;
    f.platform.script = [&](platform::PlatformEvents&) {
        // The setup has already opened "main" by the time the script runs. The fake would accept
        // the label a second time, so the refusal has to come from the runtime.
        const auto again = f.runtime.create_window(window_named("main"), web_view_named("main"));
        // ASSERT leaves only the lambda, not the test. It keeps the next line from asking a
        // successful result for its error.
        ASSERT_FALSE(again.ok());
        EXPECT_EQ(again.error().text(), "a window with the label `main` already exists");
    };
    f.platform.terminate_after_script = true;
    EXPECT_EQ(f.runtime.run(), 0);
}

// The answer is simply the flag that came in. With no visible window the runtime does not open a
// new one either: the fake still holds the single window from the setup.
TEST(Lifecycle, ReopenIsAnsweredWithTheVisibleFlagOnly) {
    Fixture f;
    f.platform.script = [&](platform::PlatformEvents& events) {
        EXPECT_TRUE(events.on_reopen(true));
        EXPECT_FALSE(events.on_reopen(false));
    };
    f.platform.terminate_after_script = true;
    EXPECT_EQ(f.runtime.run(), 0);
    EXPECT_EQ(f.platform.windows.size(), 1u);
    EXPECT_TRUE(f.listeners.emitted.empty());
}

// The runtime asks for a reload by label without checking that the window exists. The fake notes
// the label before looking it up, which is why "gone" shows up in `reloads` too.
TEST(Lifecycle, ATerminatedContentProcessReloadsThePage) {
    Fixture f;
    f.platform.script = [](platform::PlatformEvents& events) {
        events.on_web_view_event("main",
                                 platform::WebViewEvent{platform::WebViewEventKind::WebProcessTerminated, {}, {}, {}});
        events.on_web_view_event("gone",
                                 platform::WebViewEvent{platform::WebViewEventKind::WebProcessTerminated, {}, {}, {}});
    };
    f.platform.terminate_after_script = true;
    EXPECT_EQ(f.runtime.run(), 0);
    EXPECT_EQ(f.platform.reloads, (std::vector<std::string>{"main", "gone"}));
    EXPECT_TRUE(f.listeners.emitted.empty());
}

// No page listeners are set, so the trace is the only receiver and must work without them. Five
// events are expected from five reports: the finished page load produces none, and the close
// request produces two.
TEST(ShellEvents, TheTraceSeesEveryEmittedEventInOrderWithoutListeners) {
    using platform::WebViewEvent;
    using platform::WebViewEventKind;
    FakePlatform platform;
    AppRuntime runtime{platform};
    std::vector<std::string> traced;
    runtime.set_event_trace([&](std::string_view label, const ShellEvent& event) {
        traced.push_back(std::string(label) + " " + event.name + " " + event.payload.dump());
    });
    runtime.set_setup([](AppRuntime& app) { return app.create_window(window_named("main"), web_view_named("main")); });
    platform.script = [](platform::PlatformEvents& events) {
        events.on_web_view_event("main", WebViewEvent{WebViewEventKind::PageLoadFinished, "https://x/", {}, {}});
        events.on_web_view_event("main", WebViewEvent{WebViewEventKind::DragEntered, {}, {"/tmp/a"}, {1, 2}});
        events.on_web_view_event("main", WebViewEvent{WebViewEventKind::DragOver, {}, {}, {3, 4}});
        events.on_web_view_event("main", WebViewEvent{WebViewEventKind::DragDropped, {}, {"/tmp/a"}, {5, 6}});
        // Ends the run as well: nobody holds the window open, it is the last one, and its
        // "destroyed" event closes the trace.
        events.on_close_requested("main");
    };
    EXPECT_EQ(runtime.run(), 0);
    EXPECT_EQ(traced, (std::vector<std::string>{
                          R"(main shell://drag-enter {"paths":["/tmp/a"],"position":{"x":1,"y":2}})",
                          R"(main shell://drag-over {"position":{"x":3,"y":4}})",
                          R"(main shell://drag-drop {"paths":["/tmp/a"],"position":{"x":5,"y":6}})",
                          "main shell://close-requested null",
                          "main shell://destroyed null",
                      }));
}

TEST(ShellEvents, WindowAndDragReportsBecomeShellEvents) {
    using platform::WebViewEvent;
    using platform::WebViewEventKind;
    using platform::WindowEvent;
    using platform::WindowEventKind;
    // The payload is compared as dumped text, so key order and number format count: "height" comes
    // before "width", and a scale factor of 2 is written as 2.0.
    struct Case {
        ShellEvent event;
        const char* name;
        const char* payload;
    };
    // The overload for web view events returns an optional, because some of them have no shell
    // event, hence the `*` on the drag cases. Reports without data carry a null payload. A drop
    // with no files still has an empty "paths" list, whereas a drag-over has no "paths" key at
    // all.
    const Case cases[] = {
        {shell_event_for(WindowEvent{WindowEventKind::Moved, {10, -20}, {}, 1, platform::Theme::Light}), "shell://move",
         R"({"x":10,"y":-20})"},
        {shell_event_for(WindowEvent{WindowEventKind::Resized, {}, {2880, 1800}, 1, platform::Theme::Light}),
         "shell://resize", R"({"height":1800,"width":2880})"},
        {shell_event_for(WindowEvent{WindowEventKind::Focused, {}, {}, 1, platform::Theme::Light}), "shell://focus",
         "null"},
        {shell_event_for(WindowEvent{WindowEventKind::Blurred, {}, {}, 1, platform::Theme::Light}), "shell://blur",
         "null"},
        {shell_event_for(WindowEvent{WindowEventKind::ScaleChanged, {}, {2880, 1800}, 2, platform::Theme::Light}),
         "shell://scale-change", R"({"scaleFactor":2.0,"size":{"height":1800,"width":2880}})"},
        {shell_event_for(WindowEvent{WindowEventKind::ThemeChanged, {}, {}, 1, platform::Theme::Dark}),
         "shell://theme-changed", R"("dark")"},
        {*shell_event_for(WebViewEvent{WebViewEventKind::DragEntered, {}, {"/tmp/a b", "/tmp/c"}, {3, 4}}),
         "shell://drag-enter", R"({"paths":["/tmp/a b","/tmp/c"],"position":{"x":3,"y":4}})"},
        {*shell_event_for(WebViewEvent{WebViewEventKind::DragOver, {}, {}, {5, 6}}), "shell://drag-over",
         R"({"position":{"x":5,"y":6}})"},
        {*shell_event_for(WebViewEvent{WebViewEventKind::DragDropped, {}, {}, {7, 8}}), "shell://drag-drop",
         R"({"paths":[],"position":{"x":7,"y":8}})"},
        {*shell_event_for(WebViewEvent{WebViewEventKind::DragLeft, {}, {}, {}}), "shell://drag-leave", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.name, c.name);
        EXPECT_EQ(c.event.payload.dump(), c.payload) << c.name;
    }
    // A page load has no shell event, so callers of this overload must check the result before
    // using it.
    EXPECT_FALSE(shell_event_for(WebViewEvent{WebViewEventKind::PageLoadFinished, "https://x/", {}, {}}));
}

}  // namespace
}  // namespace zenak::shell
