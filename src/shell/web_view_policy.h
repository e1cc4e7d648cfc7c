// What the shell answers when the web view asks: the decisions behind the web view's
// behaviours, as pure functions. Backends translate toolkit callbacks into these calls and
// the answers back into toolkit calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenak::shell {

// ---- Camera and microphone ----

// Capture requests are granted to pages of the web terminal origin only. (Where the system
// has its own consent layer for an application's camera and microphone, that layer asks the
// user; Linux desktops have none, so the shell must not hand capture to every page.)
// Both arguments are serialised origins ("https://host[:port]"); an opaque origin ("null")
// or an empty one is never granted.
bool allow_media_capture(std::string_view page_origin, std::string_view terminal_origin);

// ---- JavaScript dialogs ----

enum class ScriptDialogKind { Alert, Confirm, Prompt, BeforeUnloadConfirm };

// No dialog is ever shown; each is answered as dismissed.
struct ScriptDialogAnswer {
    bool confirmed = false;                  // Confirm, BeforeUnloadConfirm
    std::optional<std::string> prompt_text;  // Prompt: none yields null in the page
};
ScriptDialogAnswer answer_script_dialog(ScriptDialogKind kind);

// ---- Extra mouse buttons ----

// The mouse's back and forward buttons (X11 buttons 8 and 9, macOS buttons 3 and 4).
enum class HistoryButton { Back, Forward };
enum class MousePhase { Down, Up };

// The DOM `button` value the page sees: 3 for back, 4 for forward.
int dom_button(HistoryButton button);

// DOM `buttons` mask bits.
inline constexpr unsigned k_buttons_primary = 1;
inline constexpr unsigned k_buttons_secondary = 2;
inline constexpr unsigned k_buttons_auxiliary = 4;
inline constexpr unsigned k_buttons_back = 8;
inline constexpr unsigned k_buttons_forward = 16;

struct SyntheticMouseEvent {
    MousePhase phase = MousePhase::Down;
    HistoryButton button = HistoryButton::Back;
    unsigned buttons = 0;         // pressed buttons after this event, DOM mask
    double x = 0;                 // pointer in the web view, from its top-left, logical pixels
    double y = 0;
    int window_screen_x = 0;      // the web view's top-left on the screen
    int window_screen_y = 0;
    int click_count = 1;
    bool ctrl = false;
    bool meta = false;
    bool shift = false;
    bool alt = false;
};

// A pointer coordinate as the page receives it: truncated to a whole number, negative values
// (and NaN) become 0, values beyond the 32-bit signed range are clamped to it.
int page_coordinate(double value);

// Script that dispatches the synthetic "mousedown" or "mouseup" to the element under the
// pointer and evaluates to whether the page cancelled it (`defaultPrevented`).
std::string synthetic_mouse_event_script(const SyntheticMouseEvent& event);

enum class HistoryStep { Back, Forward };

// After a synthetic "mouseup" the web view goes back (or forward) unless the page cancelled
// the event. Nothing happens after a "mousedown".
std::optional<HistoryStep> history_step_after(MousePhase phase, HistoryButton button, bool default_prevented);

// ---- File picker ----

enum class FileChooserMode { Files, Folder };

// What the open dialog for an activated file input offers.
struct FileChooserPlan {
    FileChooserMode mode = FileChooserMode::Files;
    bool select_multiple = false;  // several entries may be chosen
    bool type_filter = false;      // the input's accepted types filter what is shown
    bool operator==(const FileChooserPlan&) const = default;
};

// Files, several when the input allows it, filtered by the input's accepted types when it has
// any; or one folder when the input asks for directories (the engine then hands the page the
// folder's files). A folder dialog applies no type filter: it would hide the folders.
FileChooserPlan plan_file_chooser(bool input_allows_multiple, bool input_wants_directories, bool has_type_filter);

// Where the engine does not say whether the input wants directories, a page script of the
// shell notes it as the input is activated: "folder" or "files". Anything else is no note.
std::optional<FileChooserMode> file_input_note(std::string_view body);

// ---- First click ----

// Unless the web view accepts the first mouse, a click on the window while it is inactive
// only activates it: the page gets neither the press nor its release.
enum class PressAnswer { Deliver, ActivateOnly };

struct ButtonPress {
    bool accept_first_mouse = false;
    bool window_active = false;  // whether the window has the focus as the press is handled
    // A window manager that activates on click may have done so before the toolkit sees the
    // press, so the press is also the activating one when it happened no later than the
    // window became active. Both are times of one event clock in milliseconds that wraps at
    // 2^32; the activation time only where the platform can tell it.
    std::optional<std::uint32_t> activated_at;
    std::uint32_t time = 0;
};
PressAnswer answer_button_press(const ButtonPress& press);

// ---- Drags ----

// A drag position as reported to the shell: clamped to the 32-bit signed range.
std::int32_t drag_coordinate(double value);

}  // namespace zenak::shell
