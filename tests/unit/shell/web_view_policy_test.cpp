#include "shell/web_view_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace zenak::shell {
namespace {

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
    EXPECT_FALSE(allow_media_capture("null", "null"));
    EXPECT_FALSE(allow_media_capture("", ""));
}

TEST(ScriptDialogs, AreAnsweredAsDismissed) {
    EXPECT_FALSE(answer_script_dialog(ScriptDialogKind::Confirm).confirmed);
    EXPECT_FALSE(answer_script_dialog(ScriptDialogKind::Prompt).prompt_text.has_value());
    EXPECT_TRUE(answer_script_dialog(ScriptDialogKind::BeforeUnloadConfirm).confirmed);
}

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

TEST(FileChooser, NoteIsOneOfTwoWords) {
    EXPECT_EQ(file_input_note("folder"), FileChooserMode::Folder);
    EXPECT_EQ(file_input_note("files"), FileChooserMode::Files);
    using namespace std::string_view_literals;
    for (std::string_view other : {""sv, "Folder"sv, "folder "sv, "\"folder\""sv, "dir"sv, "folder\0"sv}) {
        EXPECT_EQ(file_input_note(other), std::nullopt) << other;
    }
}

TEST(DragCoordinate, ClampedToTheSigned32BitRange) {
    EXPECT_EQ(drag_coordinate(-17.8), -17);
    EXPECT_EQ(drag_coordinate(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(drag_coordinate(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(drag_coordinate(std::nan("")), 0);
}

TEST(FirstClick, OnlyAPressOnTheActiveWindowAfterItsActivationReachesThePage) {
    constexpr std::uint32_t wrap = 0xFFFFFFF0u;  // 16 ms before the clock wraps
    struct Case {
        const char* what;
        ButtonPress press;
        PressAnswer answer;
    };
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
    const std::string start = "var init = ";
    const auto from = script.find(start);
    const auto to = script.find("; init.view", from);
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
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
    EXPECT_NE(script.find("return event.defaultPrevented"), std::string::npos);
    const auto init = init_of(script);
    EXPECT_EQ(init["button"], 3);
    EXPECT_EQ(init["buttons"], 9);
    for (const char* key : {"x", "clientX", "layerX", "pageX"}) EXPECT_EQ(init[key], 101) << key;
    for (const char* key : {"y", "clientY", "layerY", "pageY"}) EXPECT_EQ(init[key], 0) << key;
    EXPECT_EQ(init["screenX"], 341);
    EXPECT_EQ(init["screenY"], 127);
    EXPECT_EQ(init["detail"], 2);
    EXPECT_EQ(init["bubbles"], true);
    EXPECT_EQ(init["cancelable"], true);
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

}  // namespace
}  // namespace zenak::shell
