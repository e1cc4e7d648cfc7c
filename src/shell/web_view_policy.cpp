#include "shell/web_view_policy.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace zenak::shell {

bool allow_media_capture(std::string_view page_origin, std::string_view terminal_origin) {
    if (page_origin.empty() || page_origin == "null") return false;
    return page_origin == terminal_origin;
}

ScriptDialogAnswer answer_script_dialog(ScriptDialogKind kind) {
    switch (kind) {
    case ScriptDialogKind::BeforeUnloadConfirm:
        // Without a panel the page is left as if the user had agreed to leave.
        return ScriptDialogAnswer{true, std::nullopt};
    case ScriptDialogKind::Alert:
    case ScriptDialogKind::Confirm:
    case ScriptDialogKind::Prompt:
        break;
    }
    return ScriptDialogAnswer{false, std::nullopt};
}

int dom_button(HistoryButton button) { return button == HistoryButton::Back ? 3 : 4; }

int page_coordinate(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

FileChooserPlan plan_file_chooser(bool input_allows_multiple, bool input_wants_directories, bool has_type_filter) {
    if (input_wants_directories) return FileChooserPlan{FileChooserMode::Folder, false, false};
    return FileChooserPlan{FileChooserMode::Files, input_allows_multiple, has_type_filter};
}

std::optional<FileChooserMode> file_input_note(std::string_view body) {
    if (body == "folder") return FileChooserMode::Folder;
    if (body == "files") return FileChooserMode::Files;
    return std::nullopt;
}

PressAnswer answer_button_press(const ButtonPress& press) {
    if (press.accept_first_mouse) return PressAnswer::Deliver;
    if (!press.window_active) return PressAnswer::ActivateOnly;
    if (!press.activated_at) return PressAnswer::Deliver;
    // The distance on the wrapping clock: a press up to 2^31 ms before the activation came first.
    const auto since_activation = static_cast<std::int32_t>(press.time - *press.activated_at);
    return since_activation <= 0 ? PressAnswer::ActivateOnly : PressAnswer::Deliver;
}

std::int32_t drag_coordinate(double value) {
    if (std::isnan(value)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    if (value <= low) return std::numeric_limits<std::int32_t>::min();
    if (value >= high) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::string synthetic_mouse_event_script(const SyntheticMouseEvent& event) {
    const int x = page_coordinate(event.x);
    const int y = page_coordinate(event.y);
    const auto screen = [](long long origin, int offset) {
        const long long sum = origin + offset;
        if (sum > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (sum < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(sum);
    };
    nlohmann::ordered_json init = {
        {"button", dom_button(event.button)},
        {"buttons", event.buttons},
        {"x", x},
        {"y", y},
        {"clientX", x},
        {"clientY", y},
        {"layerX", x},
        {"layerY", y},
        {"pageX", x},
        {"pageY", y},
        {"screenX", screen(event.window_screen_x, x)},
        {"screenY", screen(event.window_screen_y, y)},
        {"detail", event.click_count},
        {"bubbles", true},
        {"cancelable", true},
        {"composed", true},
        {"ctrlKey", event.ctrl},
        {"metaKey", event.meta},
        {"shiftKey", event.shift},
        {"altKey", event.alt},
    };
    const char* type = event.phase == MousePhase::Down ? "\"mousedown\"" : "\"mouseup\"";
    std::string script = "(function () { var init = ";
    script += init.dump();
    script += "; init.view = window; var target = document.elementFromPoint(init.clientX, init.clientY)";
    script += " || document.body || document.documentElement; if (!target) return false;";
    script += " var event = new MouseEvent(";
    script += type;
    script += ", init); target.dispatchEvent(event); return event.defaultPrevented; })()";
    return script;
}

std::optional<HistoryStep> history_step_after(MousePhase phase, HistoryButton button, bool default_prevented) {
    if (phase != MousePhase::Up || default_prevented) return std::nullopt;
    return button == HistoryButton::Back ? HistoryStep::Back : HistoryStep::Forward;
}

}  // namespace zenak::shell
