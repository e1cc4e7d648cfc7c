// What the shell answers when the web view asks: the decisions behind the web view's
// behaviours, as pure functions. Backends translate toolkit callbacks into these calls and
// the answers back into toolkit calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_view.h"

namespace zenak::shell {

// ---- Navigation, responses, new windows, downloads ----

// The engine's policy answer: go ahead with what it asked about, or drop it silently.
enum class PolicyAnswer { Use, Ignore };

// Every navigation of any frame to any address is allowed, whether its address parses or
// not; one that the engine marks as becoming a download is dropped, because no download
// handler exists (nothing is saved and the page stays).
PolicyAnswer answer_navigation(bool becomes_download);

// For an engine that does not keep a scheme to its own documents itself (SchemeIsolation): a
// navigation to `target_url` started by a document of `source_scheme` ("https"; none when the
// shell itself started it) is dropped when the target's scheme is one of `isolated_schemes` and
// the document's is another. Every other navigation is answer_navigation()'s.
PolicyAnswer answer_isolated_navigation(std::string_view target_url, std::optional<std::string_view> source_scheme,
                                        const std::vector<std::string>& isolated_schemes);

// No new-window handler exists: no web view is made (window.open returns null, a
// target="_blank" link does nothing).
PolicyAnswer answer_new_window();

// Whatever the engine turned into a download anyway is cancelled before a byte is written.
PolicyAnswer answer_download();

// Whether `url` is a document of the home origin ("scheme://host[:port]"; empty: none).
bool is_home_document(std::string_view url, std::string_view home_origin);

struct ResponseFacts {
    std::string_view url;
    int status = 200;
    bool main_frame_document = false;  // the main resource of the top frame
    bool can_show = true;              // the web view can show its MIME type
};
enum class ResponseAnswer {
    Show,
    // Dropped: the page stays where it was. No download handler exists, so a response the
    // web view cannot show is not saved (and some engines would show it as text instead).
    Ignore,
    // Dropped, and reported as an unavailable home origin (LoadFailureKind::Unavailable
    // with the status): a top document of the home origin answered 502, 503 or 504.
    ReportUnavailable,
};
ResponseAnswer answer_response(const ResponseFacts& response, std::string_view home_origin);

// ---- Untrusted certificates ----

// Whether the extra trusted authority may vouch for the server of `url`: only for the host
// it is trusted for (any port), never for another site the window visits.
bool extra_trust_covers(std::string_view url, const platform::ExtraTrust& trust);

enum class UntrustedAnswer {
    // The extra authority vouches for the certificate: trust it for that host and load the
    // address again.
    TrustAndReload,
    // A home-origin document: reported as LoadFailureKind::Untrusted, not shown.
    ReportUntrusted,
    // Any other site keeps the engine's own error page.
    EngineErrorPage,
};
// `vouched_for`: extra_trust_covers() held and the certificate verifies against the extra
// authority for that address.
UntrustedAnswer answer_untrusted_certificate(bool vouched_for, bool home_document);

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
    unsigned buttons = 0;  // pressed buttons after this event, DOM mask
    double x = 0;          // pointer in the web view, from its top-left, logical pixels
    double y = 0;
    int window_screen_x = 0;  // the web view's top-left on the screen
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

// The protocol of the back and forward buttons, per web view: the buttons held and the clicks
// in a row. The backend turns each press and release of either button (and no other) into a
// call; it dispatches the answer's script (synthetic_mouse_event_script) in the page instead
// of passing the event on, and after a release takes history_step_after() of what the
// script evaluated to.
class HistoryButtons {
public:
    // `event` as the backend knows it, with `buttons` holding only the other buttons (primary,
    // secondary, auxiliary) pressed; `time` on the event clock in milliseconds (wrapping at
    // 2^32) and the desktop's double-click interval. Answers the event with the back and
    // forward bits of `buttons` and the click count filled in: a press of the same button
    // within the interval of the previous press counts one more click.
    SyntheticMouseEvent on_button(SyntheticMouseEvent event, std::uint32_t time, std::uint32_t double_click_ms);

private:
    bool m_back_down = false;
    bool m_forward_down = false;
    std::optional<HistoryButton> m_last_button;
    std::uint32_t m_last_time = 0;
    int m_click_count = 0;
};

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

// What the backend does after telling DragSequence of a drag signal.
struct DragStep {
    std::optional<platform::WebViewEvent> report;  // report this to the core now
    bool fetch_paths = false;                      // ask the drag for its file list; on_paths() follows
    bool finish_drop = false;                      // tell the drag source that the drop was taken
};

// The drag sequence over one web view, for toolkits whose signals are motions, leaves, drops
// and data arrivals (GTK; AppKit's entered/updated/performed/exited map onto them too):
// - the first motion after a leave is the enter; a drag that carries a file list is reported
//   as entered only once its paths have arrived (one report, with the paths), so the page
//   never hears of an enter without the paths it had;
// - motions while the paths are on their way report nothing, later ones a drag-over;
// - a leave is reported only once the loop is idle and nothing followed it: toolkits send a
//   leave right before every drop;
// - positions are clamped (drag_coordinate).
// The answer to the system for every motion is the copy operation; a drop is always taken.
class DragSequence {
public:
    // `offers_paths`: the drag carries a list of files (URIs).
    DragStep on_motion(double x, double y, bool offers_paths);

    // A leave. Answers the token to hand to on_leave_due() once the loop is idle; none when
    // no drag had entered.
    std::optional<std::uint64_t> on_leave();
    DragStep on_leave_due(std::uint64_t token);

    DragStep on_drop(double x, double y, bool offers_paths);

    // The file list asked for by fetch_paths arrived (only local files, as paths).
    DragStep on_paths(std::vector<std::string> paths);

private:
    bool m_entered = false;
    bool m_awaiting_enter = false;
    bool m_dropping = false;
    platform::Position m_position;
    std::uint64_t m_generation = 0;  // bumped by every signal; a leave is due only if unchanged
};

// ---- Document-start scripts ----

// A document-start script's source for an engine that cannot keep a script out of the
// documents it is not for (WKWebView has no allow or block lists for user scripts): the source
// inside a block that runs only when the document's own location matches the script's site
// rule (scheme and host; any port). A script without a rule comes back unchanged. The source
// still reaches every document's process, unrun where the rule says no: a secret it holds is
// kept from other pages' scripts, not from their process. Top-level let, const and class
// declarations of the source become local to the block (the page scripts are closed
// functions, which keep what they declare anyway).
std::string site_guarded_script(const platform::DocumentStartScript& script);

// ---- Page-first shortcuts ----

// A key press that matches a menu shortcut goes to the focused web view before the menu, the
// way key equivalents reach a web view first on macOS: a page that handles, say, Control+W
// itself keeps it, and every other page gets the menu's action. Engines hand a key event
// the page did not handle back to the window (the same event again); only then does the
// menu take it.
struct KeyPress {
    std::uint32_t time = 0;
    unsigned key = 0;            // the toolkit's key value
    unsigned hardware_code = 0;  // and the key's hardware code
    bool operator==(const KeyPress&) const = default;
};
enum class KeyRoute {
    Window,     // the window's ordinary handling (its menu shortcuts included)
    PageFirst,  // hand it to the web view first and stop here
};
class PageFirstShortcuts {
public:
    KeyRoute route(const KeyPress& key, bool is_menu_shortcut, bool web_view_focused);

private:
    std::optional<KeyPress> m_pending;  // handed to the page, not yet back
};

}  // namespace zenak::shell
