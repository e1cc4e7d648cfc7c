/*
 * Checks the shell's web view decisions as plain functions: values go in, an answer comes out, and
 * no window or engine takes part. Most tests walk a table of cases and print the failing row's
 * inputs or label. The tests of held buttons, drags and page-first keys instead drive one object
 * through a sequence, so there the order of the calls is part of what is checked. Small helpers
 * turn a generated script or a drag step into something that can be compared. The site guard is
 * the exception to plain calls: its script is really run, which needs node on the PATH.
 */
#include "shell/web_view_policy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace zenak::shell {
namespace {

// Where the engine cannot keep the shell's scheme to its own documents, the policy does: a page
// of another scheme cannot open the shell's pages; the shell's own loads and its own pages can.
TEST(IsolatedNavigation, OnlyTheShellAndItsOwnPagesOpenItsScheme) {
    const std::vector<std::string> isolated = {"shell"};
    const struct {
        const char* target;
        // No value means the load comes from the shell itself and is let through. An empty string
        // is a different case: some page whose scheme is not known, which is refused like any
        // other foreign page.
        std::optional<std::string_view> source;
        PolicyAnswer answer;
    } cases[] = {
        {"shell://localhost/offline.html", std::nullopt, PolicyAnswer::Use},
        {"shell://localhost/offline.html", "shell", PolicyAnswer::Use},
        {"shell://localhost/offline.html", "https", PolicyAnswer::Ignore},
        {"SHELL://localhost/", "https", PolicyAnswer::Ignore},
        {"shell://localhost/", "HTTPS", PolicyAnswer::Ignore},
        {"shell://localhost/", "", PolicyAnswer::Ignore},
        {"https://terminal.zenak.cloud/", "https", PolicyAnswer::Use},
        {"https://terminal.zenak.cloud/", "shell", PolicyAnswer::Use},
        {"ipc://localhost/x", "https", PolicyAnswer::Use},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer_isolated_navigation(c.target, c.source, isolated), c.answer)
            << c.target << " from " << (c.source ? std::string(*c.source) : "the shell");
    }
    // With nothing listed as isolated, the load from https that the table refuses goes through.
    // The answer hangs on the list, not on the name "shell"; in the same way ipc passes above
    // because it is not listed.
    EXPECT_EQ(answer_isolated_navigation("shell://localhost/", "https", {}), PolicyAnswer::Use);
}

// The whole origin has to match: another port, http instead of https, or a longer host that merely
// begins with the terminal's name is refused.
TEST(MediaCapture, OnlyTheTerminalOriginIsGranted) {
    const char* terminal = "https://terminal.zenak.cloud";
    struct Case {
        const char* page;
        bool allowed;
    };
    const Case cases[] = {
        {"https://terminal.zenak.cloud", true},
        {"https://terminal.zenak.cloud:8443", false},
        {"http://terminal.zenak.cloud", false},
        {"https://evil.example", false},
        {"https://terminal.zenak.cloud.evil.example", false},
        {"null", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(allow_media_capture(c.page, terminal), c.allowed) << c.page;
    // Equality alone is not enough. "null" is how browsers write an opaque origin, which unrelated
    // documents can share, so two of them being equal proves nothing. Two empty strings are
    // refused as well, so a missing terminal origin grants nothing.
    EXPECT_FALSE(allow_media_capture("null", "null"));
    EXPECT_FALSE(allow_media_capture("", ""));
}

TEST(ScriptDialogs, AreAnsweredAsDismissed) {
    EXPECT_FALSE(answer_script_dialog(ScriptDialogKind::Confirm).confirmed);
    // A dismissed prompt has no text at all, which is not the same as an empty answer the user
    // might have entered.
    EXPECT_FALSE(answer_script_dialog(ScriptDialogKind::Prompt).prompt_text.has_value());
    // The one dialog answered with yes: refusing here would let a page hold up its own unloading.
    EXPECT_TRUE(answer_script_dialog(ScriptDialogKind::BeforeUnloadConfirm).confirmed);
}

// Fractions are cut off, negative values become 0, values too large become the largest int and NaN
// becomes 0. The range has to be settled before the conversion, because casting a double that does
// not fit into an int is undefined behaviour in C++.
TEST(PageCoordinate, WholeNonNegativeNumbers) {
    struct Case {
        double in;
        int out;
    };
    const Case cases[] = {
        {0, 0}, {12.9, 12}, {-0.5, 0}, {-300, 0}, {1e12, std::numeric_limits<int>::max()}, {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(page_coordinate(c.in), c.out) << c.in;
}

TEST(FileChooser, PlanFollowsTheInput) {
    struct Case {
        bool multiple;
        bool directories;
        bool filter;
        // The members are the mode, then whether several may be chosen, then whether the type
        // filter applies. Asking for directories overrides the other two inputs: the row with all
        // three set still plans a single folder without a filter.
        FileChooserPlan plan;
    };
    const Case cases[] = {
        {false, false, false, {FileChooserMode::Files, false, false}},
        {true, false, false, {FileChooserMode::Files, true, false}},
        {false, false, true, {FileChooserMode::Files, false, true}},
        {true, false, true, {FileChooserMode::Files, true, true}},
        // One folder, never filtered: a type filter would hide every folder.
        {false, true, false, {FileChooserMode::Folder, false, false}},
        {true, true, true, {FileChooserMode::Folder, false, false}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plan_file_chooser(c.multiple, c.directories, c.filter), c.plan)
            << c.multiple << c.directories << c.filter;
    }
}

// The match is exact: case, a trailing space or surrounding JSON quotes make the note unknown, and
// an unknown note gives no mode instead of a default one.
TEST(FileChooser, NoteIsOneOfTwoWords) {
    EXPECT_EQ(file_input_note("folder"), FileChooserMode::Folder);
    EXPECT_EQ(file_input_note("files"), FileChooserMode::Files);
    using namespace std::string_view_literals;
    // The sv suffix keeps the length of each literal, so "folder\0" arrives as seven characters.
    // Passed as a plain C string it would end at the NUL and read as "folder", and the row would
    // test nothing.
    for (std::string_view other : {""sv, "Folder"sv, "folder "sv, "\"folder\""sv, "dir"sv, "folder\0"sv}) {
        EXPECT_EQ(file_input_note(other), std::nullopt) << other;
    }
}

// Unlike page_coordinate, this keeps negative values. It cuts towards zero, so -17.8 gives -17 and
// not -18.
TEST(DragCoordinate, ClampedToTheSigned32BitRange) {
    EXPECT_EQ(drag_coordinate(-17.8), -17);
    EXPECT_EQ(drag_coordinate(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(drag_coordinate(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(drag_coordinate(std::nan("")), 0);
}

// A press that merely brought the window forward must not also click something in the page.
// Whether it did is decided by comparing the activation time with the press time, unless the view
// accepts the first mouse.
TEST(FirstClick, OnlyAPressOnTheActiveWindowAfterItsActivationReachesThePage) {
    constexpr std::uint32_t wrap = 0xFFFFFFF0u;  // 16 ms before the clock wraps
    struct Case {
        const char* what;
        // In order: whether the first mouse is accepted, whether the window is active, when it was
        // activated if that is known, and the time of the press, both times in milliseconds.
        ButtonPress press;
        PressAnswer answer;
    };
    // An activation at or after the press means the press caused it, so equal times only activate.
    // The times are 32-bit and wrap, so their distance counts and not their size: from 0xFFFFFFF0
    // to 100 is 116 ms forward, hence delivered, while an activation at 4 lies 20 ms after a press
    // at 0xFFFFFFF0, hence not.
    const Case cases[] = {
        {"inactive window", {false, false, std::nullopt, 5000}, PressAnswer::ActivateOnly},
        {"inactive, activated before", {false, false, 1000, 5000}, PressAnswer::ActivateOnly},
        {"active, activation time unknown", {false, true, std::nullopt, 5000}, PressAnswer::Deliver},
        {"active since before the press", {false, true, 1000, 5000}, PressAnswer::Deliver},
        {"activated by this press", {false, true, 5000, 5000}, PressAnswer::ActivateOnly},
        {"press replayed after the activation", {false, true, 5003, 5000}, PressAnswer::ActivateOnly},
        {"one millisecond after", {false, true, 5000, 5001}, PressAnswer::Deliver},
        {"activated before the clock wrapped", {false, true, wrap, 100}, PressAnswer::Deliver},
        {"press before the wrap, activation after", {false, true, 4, wrap}, PressAnswer::ActivateOnly},
        {"accepting the first mouse, inactive", {true, false, std::nullopt, 5000}, PressAnswer::Deliver},
        {"accepting the first mouse, activated by it", {true, true, 5000, 5000}, PressAnswer::Deliver},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_button_press(c.press), c.answer) << c.what;
}

// The event init object the script carries, as the page will receive it.
nlohmann::json init_of(const std::string& script) {
    // The object is cut out between this text and the point where the script goes on to init.view,
    // so whatever is assigned there is not in the result. Changing either piece of the generated
    // script means changing these markers too.
    const std::string start = "var init = ";
    const auto from = script.find(start);
    const auto to = script.find("; init.view", from);
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    // The literal has to be strict JSON, with quoted keys; otherwise parse throws and the calling
    // test fails.
    return nlohmann::json::parse(script.substr(from + start.size(), to - from - start.size()));
}

TEST(SyntheticMouseEvent, CarriesTheDomButtonAndThePointer) {
    SyntheticMouseEvent event;
    event.phase = MousePhase::Down;
    event.button = HistoryButton::Back;
    event.buttons = k_buttons_back | k_buttons_primary;
    event.x = 101.7;
    event.y = -4;
    event.window_screen_x = 240;
    event.window_screen_y = 127;
    event.click_count = 2;
    event.ctrl = true;
    event.alt = true;
    const std::string script = synthetic_mouse_event_script(event);
    EXPECT_NE(script.find("new MouseEvent(\"mousedown\""), std::string::npos);
    // The script's result tells whether the page cancelled the event. That is the kind of flag
    // history_step_after takes as its last argument.
    EXPECT_NE(script.find("return event.defaultPrevented"), std::string::npos);
    const auto init = init_of(script);
    // The DOM counts buttons in two ways: button is an index, 3 for back and 4 for forward, while
    // buttons is a bit mask, here 8 for back plus 1 for primary, which makes 9.
    EXPECT_EQ(init["button"], 3);
    EXPECT_EQ(init["buttons"], 9);
    // The position goes through the page coordinate rule: 101.7 becomes 101, and -4 becomes 0
    // below.
    for (const char* key : {"x", "clientX", "layerX", "pageX"}) EXPECT_EQ(init[key], 101) << key;
    for (const char* key : {"y", "clientY", "layerY", "pageY"}) EXPECT_EQ(init[key], 0) << key;
    // Screen positions add the window's offset to the already adjusted page position: 240 + 101 =
    // 341, and for y 127 + 0 = 127 instead of 123.
    EXPECT_EQ(init["screenX"], 341);
    EXPECT_EQ(init["screenY"], 127);
    EXPECT_EQ(init["detail"], 2);
    EXPECT_EQ(init["bubbles"], true);
    // Without this, preventDefault would have no effect and defaultPrevented would stay false, so
    // a page could not keep the history from moving.
    EXPECT_EQ(init["cancelable"], true);
    // Lets the event cross shadow root boundaries, so listeners outside a web component see it
    // too.
    EXPECT_EQ(init["composed"], true);
    EXPECT_EQ(init["ctrlKey"], true);
    EXPECT_EQ(init["metaKey"], false);
    EXPECT_EQ(init["shiftKey"], false);
    EXPECT_EQ(init["altKey"], true);

    event.phase = MousePhase::Up;
    event.button = HistoryButton::Forward;
    const std::string up = synthetic_mouse_event_script(event);
    EXPECT_NE(up.find("new MouseEvent(\"mouseup\""), std::string::npos);
    EXPECT_EQ(init_of(up)["button"], 4);
}

TEST(HistoryStep, OnlyAnUncancelledMouseUpMoves) {
    struct Case {
        MousePhase phase;
        HistoryButton button;
        bool prevented;
        // No value means the history stays where it is. A press never moves it, cancelled or not;
        // only the release does, and only if the page left it alone.
        std::optional<HistoryStep> step;
    };
    const Case cases[] = {
        {MousePhase::Up, HistoryButton::Back, false, HistoryStep::Back},
        {MousePhase::Up, HistoryButton::Forward, false, HistoryStep::Forward},
        {MousePhase::Up, HistoryButton::Back, true, std::nullopt},
        {MousePhase::Down, HistoryButton::Back, false, std::nullopt},
        {MousePhase::Down, HistoryButton::Forward, true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(history_step_after(c.phase, c.button, c.prevented), c.step);
}

TEST(Navigation, EverythingGoesExceptDownloadsAndNewWindows) {
    EXPECT_EQ(answer_navigation(false), PolicyAnswer::Use);
    EXPECT_EQ(answer_navigation(true), PolicyAnswer::Ignore);
    // New windows and downloads take no argument, so neither the address nor the page asking can
    // change the refusal.
    EXPECT_EQ(answer_new_window(), PolicyAnswer::Ignore);
    EXPECT_EQ(answer_download(), PolicyAnswer::Ignore);
}

// The address is compared by its parsed parts, not as text. An upper-case host and an explicit
// :443 still count as home, while a home name placed before an @, in the query or at the start of
// a longer host does not.
TEST(HomeDocument, SameOriginOnly) {
    const char* home = "https://terminal.zenak.cloud";
    struct Case {
        const char* url;
        // The home varies by row so that its own port is tested too: with a home on 47443, the
        // same host on 47444 is another origin. An empty home matches no document.
        const char* home;
        bool is_home;
    };
    const Case cases[] = {
        {"https://terminal.zenak.cloud/", home, true},
        {"https://terminal.zenak.cloud/deep/page?q=1#x", home, true},
        {"https://TERMINAL.zenak.cloud:443/", home, true},
        {"https://terminal.zenak.cloud:8443/", home, false},
        {"http://terminal.zenak.cloud/", home, false},
        {"https://terminal.zenak.cloud.evil.example/", home, false},
        {"https://terminal.zenak.cloud@evil.example/", home, false},
        {"https://evil.example/?https://terminal.zenak.cloud", home, false},
        {"https://localhost:47443/x", "https://localhost:47443", true},
        {"https://localhost:47444/x", "https://localhost:47443", false},
        {"not a url", home, false},
        {"", home, false},
        {"https://terminal.zenak.cloud/", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_home_document(c.url, c.home), c.is_home) << c.url << " / " << c.home;
}

TEST(Responses, ShownUnlessUnshowableOrTheHomeOriginIsDown) {
    const char* home = "https://terminal.zenak.cloud";
    struct Case {
        const char* what;
        // In order: the address, the HTTP status, whether it is the main frame, and whether the
        // engine can show the content.
        ResponseFacts facts;
        ResponseAnswer answer;
    };
    // The outage check comes before the question whether the content can be shown: a 504 from home
    // that cannot be shown is reported, not ignored. It needs the home origin, the main frame and
    // status 502, 503 or 504; a 500 or 404 is shown as the site sent it.
    const Case cases[] = {
        {"home page", {"https://terminal.zenak.cloud/", 200, true, true}, ResponseAnswer::Show},
        {"home 404 is the site's own answer", {"https://terminal.zenak.cloud/", 404, true, true}, ResponseAnswer::Show},
        {"home 502", {"https://terminal.zenak.cloud/", 502, true, true}, ResponseAnswer::ReportUnavailable},
        {"home 503", {"https://terminal.zenak.cloud/x", 503, true, true}, ResponseAnswer::ReportUnavailable},
        {"home 504 unshowable", {"https://terminal.zenak.cloud/", 504, true, false}, ResponseAnswer::ReportUnavailable},
        {"home 500", {"https://terminal.zenak.cloud/", 500, true, true}, ResponseAnswer::Show},
        {"home 503 in a frame", {"https://terminal.zenak.cloud/", 503, false, true}, ResponseAnswer::Show},
        {"other site 503", {"https://other.example/", 503, true, true}, ResponseAnswer::Show},
        {"unshowable download", {"https://terminal.zenak.cloud/a.bin", 200, true, false}, ResponseAnswer::Ignore},
        {"unshowable in a frame", {"https://other.example/a.bin", 200, false, false}, ResponseAnswer::Ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(answer_response(c.facts, home), c.answer) << c.what;
    // Without a home origin nothing is reported.
    EXPECT_EQ(answer_response({"https://terminal.zenak.cloud/", 503, true, true}, ""), ResponseAnswer::Show);
}

// Looser than the home check in one respect, since the port does not matter, but the scheme must
// be https. The host is compared whole and without regard to case, IPv6 hosts keep their brackets,
// and an empty host covers nothing.
TEST(ExtraTrust, VouchesForItsOwnHostOnly) {
    struct Case {
        const char* url;
        const char* host;
        bool covered;
    };
    const Case cases[] = {
        {"https://localhost:47443/", "localhost", true},
        {"https://localhost:47444/other", "localhost", true},  // the host, whatever the port
        {"https://LocalHost/", "localhost", true},
        {"https://127.0.0.1:47443/", "localhost", false},
        {"https://localhost.evil.example/", "localhost", false},
        {"https://localhost@evil.example/", "localhost", false},
        {"https://evil.example/?localhost", "localhost", false},
        {"http://localhost/", "localhost", false},
        {"https://[::1]:47443/", "[::1]", true},
        {"https://terminal.zenak.cloud/", "terminal.zenak.cloud", true},
        {"garbage", "localhost", false},
        {"https://localhost/", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(extra_trust_covers(c.url, platform::ExtraTrust{"PEM", c.host}), c.covered)
            << c.url << " / " << c.host;
    }
}

TEST(ExtraTrust, UntrustedCertificates) {
    // The first flag decides alone when it is set. Only when it is not does the second choose
    // between the shell's own report and the engine's error page.
    EXPECT_EQ(answer_untrusted_certificate(true, true), UntrustedAnswer::TrustAndReload);
    EXPECT_EQ(answer_untrusted_certificate(true, false), UntrustedAnswer::TrustAndReload);
    EXPECT_EQ(answer_untrusted_certificate(false, true), UntrustedAnswer::ReportUntrusted);
    EXPECT_EQ(answer_untrusted_certificate(false, false), UntrustedAnswer::EngineErrorPage);
}

// The object remembers which history buttons are down and adds them to the other buttons reported
// with the event. It also counts presses of the same button that follow each other within the
// given interval.
TEST(HistoryButtons, TrackHeldButtonsAndClicksInARow) {
    struct Step {
        const char* what;
        MousePhase phase;
        HistoryButton button;
        unsigned others;  // other buttons held, as the backend reports them
        std::uint32_t time;
        // A press includes its own button in the mask and a release no longer does, as in the DOM.
        unsigned buttons;  // expected DOM mask
        int clicks;        // expected click count
    };
    constexpr auto Down = MousePhase::Down;
    constexpr auto Up = MousePhase::Up;
    constexpr auto Back = HistoryButton::Back;
    constexpr auto Forward = HistoryButton::Forward;
    // Each press is timed against the one before it, and the limit is inclusive: 1700 to 2100 is
    // 400 ms and counts as the third click, 2100 to 2501 is 401 ms and starts again at 1. A press
    // of the other button also restarts the count, so back's release at 1320 reports 1 although
    // its press was the second. Across the wrap, 0xFFFFFF00 to 0x20 is 288 ms, which is in time.
    const Step steps[] = {
        {"back down", Down, Back, 0, 1000, k_buttons_back, 1},
        {"back up", Up, Back, 0, 1050, 0, 1},
        {"back again in time", Down, Back, 0, 1300, k_buttons_back, 2},
        {"forward while back is held", Down, Forward, k_buttons_primary, 1310,
         k_buttons_primary | k_buttons_back | k_buttons_forward, 1},
        {"back up, forward held", Up, Back, 0, 1320, k_buttons_forward, 1},
        {"forward up", Up, Forward, 0, 1330, 0, 1},
        {"forward again in time", Down, Forward, 0, 1700, k_buttons_forward, 2},
        {"forward a third time", Down, Forward, 0, 2100, k_buttons_forward, 3},
        {"forward too late", Down, Forward, 0, 2501, k_buttons_forward, 1},
        {"back after forward", Down, Back, 0, 2600, k_buttons_back | k_buttons_forward, 1},
        {"back before the clock wraps", Down, Back, 0, 0xFFFFFF00u, k_buttons_back | k_buttons_forward, 1},
        {"back after it wrapped", Down, Back, 0, 0x20u, k_buttons_back | k_buttons_forward, 2},
    };
    // One object serves all steps, so the rows depend on each other. Forward is not released after
    // 1330, which is why it stays in the mask of the last rows.
    HistoryButtons buttons;
    for (const auto& step : steps) {
        SyntheticMouseEvent event;
        event.phase = step.phase;
        event.button = step.button;
        event.buttons = step.others;
        // Set only to show that on_button hands through the fields it does not work out itself.
        event.x = 12;
        const SyntheticMouseEvent out = buttons.on_button(event, step.time, 400);
        EXPECT_EQ(out.buttons, step.buttons) << step.what;
        EXPECT_EQ(out.click_count, step.clicks) << step.what;
        EXPECT_EQ(out.button, step.button) << step.what;
        EXPECT_EQ(out.x, 12) << step.what;
    }
}

// A drag script: each signal in turn, and what the sequence answers.
std::string describe(const DragStep& step) {
    std::string text;
    // The parts are written in a fixed order: fetch, the reported event, finish. An expected text
    // therefore says what a step contains, not in which order the caller acts on it.
    if (step.fetch_paths) text += "fetch ";
    if (step.report) {
        const auto& event = *step.report;
        switch (event.kind) {
            case platform::WebViewEventKind::DragEntered: text += "enter"; break;
            case platform::WebViewEventKind::DragOver: text += "over"; break;
            case platform::WebViewEventKind::DragDropped: text += "drop"; break;
            case platform::WebViewEventKind::DragLeft: text += "leave"; break;
            default: text += "?"; break;
        }
        for (const auto& path : event.paths) text += " " + path;
        // A leave is written without a position, so the expected text is just "leave".
        if (event.kind != platform::WebViewEventKind::DragLeft) {
            text += " @" + std::to_string(event.position.x) + "," + std::to_string(event.position.y);
        }
        text += " ";
    }
    if (step.finish_drop) text += "finish ";
    // Each part ends in a space, and the last one is dropped here. A step that asks for nothing
    // gives an empty string.
    if (!text.empty()) text.pop_back();
    return text;
}

TEST(DragSequence, AFileDragEntersWithItsPathsAndDrops) {
    DragSequence drag;
    // The third argument says that the drag carries files. Their paths have to be fetched first,
    // so nothing is reported yet.
    EXPECT_EQ(describe(drag.on_motion(10, 20, true)), "fetch");
    EXPECT_EQ(describe(drag.on_motion(11, 21, true)), "");  // the paths are on their way
    // The enter carries the latest position, 11,21, and not the 10,20 at which the fetch began:
    // motions during the wait report nothing but are remembered.
    EXPECT_EQ(describe(drag.on_paths({"/tmp/a", "/tmp/b"})), "enter /tmp/a /tmp/b @11,21");
    EXPECT_EQ(describe(drag.on_motion(12.9, 22, true)), "over @12,22");
    // Every drop comes after a leave; that leave is never reported.
    const auto token = drag.on_leave();
    ASSERT_TRUE(token);
    // The drop fetches the paths again although the enter already had them, and is reported only
    // when they arrive.
    EXPECT_EQ(describe(drag.on_drop(13, 23, true)), "fetch");
    // The drop has made the waiting leave void, even though its paths are still outstanding.
    EXPECT_EQ(describe(drag.on_leave_due(*token)), "");
    EXPECT_EQ(describe(drag.on_paths({"/tmp/a", "/tmp/b"})), "drop /tmp/a /tmp/b @13,23 finish");
    // A late data arrival after the drop changes nothing.
    EXPECT_EQ(describe(drag.on_paths({"/tmp/c"})), "");
    // The next drag starts afresh.
    EXPECT_EQ(describe(drag.on_motion(1, 2, false)), "enter @1,2");
}

TEST(DragSequence, ADragWithoutFilesIsReportedAtOnce) {
    DragSequence drag;
    EXPECT_EQ(describe(drag.on_motion(5, 6, false)), "enter @5,6");
    EXPECT_EQ(describe(drag.on_motion(7, 8, false)), "over @7,8");
    (void)drag.on_leave();
    // With no paths to wait for, one step both reports the drop and finishes it.
    EXPECT_EQ(describe(drag.on_drop(9, 10, false)), "drop @9,10 finish");
}

TEST(DragSequence, ALeaveIsReportedOnlyWhenNothingFollowsIt) {
    DragSequence drag;
    EXPECT_FALSE(drag.on_leave());  // no drag entered
    EXPECT_EQ(describe(drag.on_motion(1, 1, false)), "enter @1,1");
    // on_leave reports nothing itself. It returns a token, to be handed to on_leave_due once the
    // loop is idle, and anything that continues the drag in between makes that token void.
    const auto first = drag.on_leave();
    ASSERT_TRUE(first);
    // Back over the web view before the loop was idle: still the same drag.
    EXPECT_EQ(describe(drag.on_motion(2, 2, false)), "over @2,2");
    EXPECT_EQ(describe(drag.on_leave_due(*first)), "");
    const auto second = drag.on_leave();
    ASSERT_TRUE(second);
    EXPECT_EQ(describe(drag.on_leave_due(*second)), "leave");
    // A token works once. The drag is over by now, so the next on_leave has none to give.
    EXPECT_EQ(describe(drag.on_leave_due(*second)), "");
    EXPECT_FALSE(drag.on_leave());
    // A drag that comes back later enters again.
    EXPECT_EQ(describe(drag.on_motion(3, 3, true)), "fetch");
}

TEST(DragSequence, PositionsAreClamped) {
    DragSequence drag;
    // A drag without files is reported at once, so its position can be read from this first step.
    // Both ends of the range are checked, one on each axis.
    const DragStep step = drag.on_motion(1e12, -1e12, false);
    ASSERT_TRUE(step.report);
    EXPECT_EQ(step.report->position,
              (platform::Position{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}));
}

TEST(PageFirstShortcuts, AMenuShortcutReachesThePageBeforeTheMenu) {
    PageFirstShortcuts shortcuts;
    // The first member is the time of the press. All three members together identify an event.
    const KeyPress ctrl_w{100, 'w', 25};
    // Not a menu shortcut, or the web view has no focus: the window handles it as usual.
    EXPECT_EQ(shortcuts.route(ctrl_w, false, true), KeyRoute::Window);
    // A press sent straight to the window is not remembered; otherwise the next call would take it
    // for one the page had handed back.
    EXPECT_EQ(shortcuts.route(ctrl_w, true, false), KeyRoute::Window);
    // The page first; the same event handed back unhandled goes to the menu, once.
    EXPECT_EQ(shortcuts.route(ctrl_w, true, true), KeyRoute::PageFirst);
    EXPECT_EQ(shortcuts.route(ctrl_w, true, true), KeyRoute::Window);
    // The return to the window also cleared the memory, so the same press counts as new here.
    EXPECT_EQ(shortcuts.route(ctrl_w, true, true), KeyRoute::PageFirst);
    // The page kept that one; the next press (a later time) is a new event for the page.
    const KeyPress again{180, 'w', 25};
    EXPECT_EQ(shortcuts.route(again, true, true), KeyRoute::PageFirst);
    EXPECT_EQ(shortcuts.route(KeyPress{180, 'w', 26}, true, true), KeyRoute::PageFirst);
    // Only one press is remembered. The one ending in 26 replaced this one, so it goes to the page
    // again, and only the repeat right after it reaches the window.
    EXPECT_EQ(shortcuts.route(again, true, true), KeyRoute::PageFirst);
    EXPECT_EQ(shortcuts.route(again, true, true), KeyRoute::Window);
}

// Runs the guarded script in node with a stand-in for the document's location; answers
// whether the source ran.
bool guarded_script_runs(const platform::DocumentStartScript& script, const std::string& protocol,
                         const std::string& hostname) {
    // The process id keeps test processes running side by side from overwriting each other's file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("site_guard_" + std::to_string(::getpid()) + ".js");
    {
        // The block closes the stream, so the whole script is on disk before node opens it.
        std::ofstream out(file);
        // Dumping the values as JSON gives quoted and escaped JavaScript string literals.
        out << "globalThis.location = { protocol: " << nlohmann::json(protocol).dump()
            << ", hostname: " << nlohmann::json(hostname).dump() << " };\n"
            << site_guarded_script(script) << "\nconsole.log(globalThis.ran === true ? 'ran' : 'kept out');\n";
    }
    std::string output;
    // Error output is read as well. If node is missing or the script has a syntax error, the text
    // matches neither word and fails the test below, instead of passing for "kept out".
    if (FILE* pipe = popen(("node " + file.string() + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    std::filesystem::remove(file);
    if (output != "ran\n" && output != "kept out\n") ADD_FAILURE() << "node: " << output;
    return output == "ran\n";
}

TEST(SiteGuardedScript, RunsOnlyInTheDocumentsOfItsSiteRule) {
    // Ends in a line comment: the guard's closing brace must survive it.
    const std::string source = "globalThis.ran = true; // done";
    // A site's scheme has no colon, while location.protocol ends in one, so the guard has to allow
    // for the difference. A site is a scheme and a host; no port is involved.
    const platform::ScriptSite terminal{"https", "terminal.zenak.cloud"};
    const platform::ScriptSite loopback{"http", "[::1]"};
    struct Case {
        const char* name;
        std::optional<platform::ScriptSite> only_on;
        // No row sets both rules. A site matches only if scheme and host both do, so the
        // terminal's host over http is shut out by "only" but let in by "except".
        std::optional<platform::ScriptSite> except_on;
        const char* protocol;
        const char* hostname;
        bool runs;
    };
    const Case cases[] = {
        {"no rule", std::nullopt, std::nullopt, "https:", "elsewhere.example", true},
        {"only: its site", terminal, std::nullopt, "https:", "terminal.zenak.cloud", true},
        {"only: another host", terminal, std::nullopt, "https:", "evil.example", false},
        {"only: a suffix of the host", terminal, std::nullopt, "https:", "terminal.zenak.cloud.evil.example", false},
        {"only: another scheme", terminal, std::nullopt, "http:", "terminal.zenak.cloud", false},
        {"only: an IPv6 host", loopback, std::nullopt, "http:", "[::1]", true},
        {"except: its site", std::nullopt, terminal, "https:", "terminal.zenak.cloud", false},
        {"except: another host", std::nullopt, terminal, "https:", "evil.example", true},
        {"except: another scheme", std::nullopt, terminal, "http:", "terminal.zenak.cloud", true},
    };
    for (const auto& c : cases) {
        const platform::DocumentStartScript script{source, c.only_on, c.except_on};
        EXPECT_EQ(guarded_script_runs(script, c.protocol, c.hostname), c.runs) << c.name;
    }
    // Without a rule the source comes back unchanged, with no guard around it.
    EXPECT_EQ(site_guarded_script({source, std::nullopt, std::nullopt}), source);
}

}  // namespace
}  // namespace zenak::shell
