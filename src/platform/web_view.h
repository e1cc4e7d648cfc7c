// What the core asks of a native web view, and what a web view reports back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/caller.h"
#include "bridge/scheme.h"
#include "platform/geometry.h"

namespace zenak::platform {

// A custom-scheme request and its answer are the core's own SchemeRequest and SchemeResponse
// (bridge/scheme.h): the backend fills in the request, with the label of the web view that
// made it, and hands the response to the engine as it is.
// REQUIRES: called on the main thread. The handler owns the responder from then on.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A message that a page posted on the message road. The body is the string the page passed
// (messages whose body is not a string never reach the core). The origin is never anything the
// message itself claims, nor the web view's address (which during a navigation may already
// name the next page): it is the security origin of the frame that posted, as the engine
// knows it at the time of the call ("scheme://host[:port]", or "null" for an opaque origin,
// which names no URL and is dropped), with whether that frame is the web view's main frame.
// A backend that cannot name the posting frame has no message road.
struct ScriptMessage {
    std::string web_view_label;
    std::string body;
    std::string frame_origin;
    PostingFrame frame = PostingFrame::subframe;
};

// REQUIRES: called on the main thread.
using ScriptMessageHandler = std::function<void(ScriptMessage)>;

// Who may open a custom scheme's URLs.
enum class SchemeIsolation {
    any_document,
    // Only the shell's own loads and documents of the scheme itself: a page of another scheme
    // can neither navigate a frame to one nor embed one.
    own_documents_only,
};

struct CustomScheme {
    std::string name;  // e.g. "ipc"; lower case, no ":"
    SchemeHandler handler;
    SchemeIsolation isolation = SchemeIsolation::any_document;
};

// A certificate authority trusted, besides the system's, for the pages of one host only.
struct ExtraTrust {
    std::string ca_pem;
    std::string host;
};

// A script run at document start in the main frame, before any script of the page. A site is
// a scheme and a host, compared without the port (the engines' own URL patterns cannot name
// one): with `only_on` the script runs only in documents of that site, with `except_on` only
// in documents of any other; with neither, in every document. A backend keeps a script out
// of the documents it is not for entirely where the engine can (WebKitGTK's allow and block
// lists), so that a secret it holds never reaches another page's process; where the engine
// cannot, the script must at least not run there.
struct ScriptSite {
    std::string scheme;  // "https"
    std::string host;    // "terminal.zenak.cloud", "127.0.0.1", "[::1]"
};
struct DocumentStartScript {
    std::string source;
    std::optional<ScriptSite> only_on;
    std::optional<ScriptSite> except_on;
};

struct WebViewSettings {
    std::string label;
    std::string url;  // loaded with a plain GET
    // Run at document start in the main frame only, in this order.
    std::vector<DocumentStartScript> document_start_scripts;
    // Registered as secure and CORS-enabled. A request goes to the handler of the web view
    // that made it. A request the backend cannot trace to one of its web views (the window is
    // being torn down while its page still runs) goes to the first handler registered for
    // that scheme, with an empty `web_view_label`: the handler answers it as for a web view
    // that is gone, so the page is never left with a bare network error.
    std::vector<CustomScheme> schemes;
    // The message road: every frame's `window.<name>.postMessage(string)` reaches `on_message`.
    // On macOS the script message handler of that name (the page scripts give it the
    // `window.ipc` form); on GTK the engine extension beside the executable defines `window.ipc`
    // itself, so "ipc" is the only name there. Empty: no message road.
    std::string message_handler_name;
    ScriptMessageHandler on_message;
    // Pages of this origin (scheme://host[:port]) may use camera and microphone; others are
    // denied.
    std::string media_capture_origin;
    // The origin (scheme://host[:port]) of the page this web view exists to show. A top
    // document of it that cannot be loaded (a network failure, an untrusted certificate, or a
    // 502, 503 or 504 answer, which the backend then does not show) is reported
    // (PlatformEvents::on_page_load_failed) instead of being replaced by the engine's error page; the web view keeps
    // what it showed, and the core decides what comes next. A load that was cancelled (by
    // another navigation or the shell's own policy) is no failure. Documents of other origins
    // keep the engine's behaviour. Empty: none.
    std::string home_origin;
    bool javascript_enabled = true;
    bool media_requires_user_gesture = false;
    bool developer_tools = false;
    bool back_forward_gestures = false;
    bool tab_focuses_links = true;
    bool drag_drop_enabled = true;
    // Off: a click on the inactive window only activates it, the page does not get it.
    bool accept_first_mouse = false;
    std::optional<ExtraTrust> extra_trust;
};

// Editing commands of the web view, as the Edit menu sends them (shell::StandardAction).
enum class EditCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

// What a backend's web view answers by itself, every answer taken from the core's pure
// functions in shell/web_view_policy.h (the backend translates toolkit callbacks into their
// arguments and their results back into toolkit calls; it decides nothing):
// - navigations of any frame: answer_navigation(); new windows: answer_new_window() (no web
//   view is made); downloads the engine starts anyway: answer_download();
// - responses: answer_response() with `home_origin`; ReportUnavailable becomes
//   on_page_load_failed() (LoadFailureKind::Unavailable) once the engine is done with the load;
// - untrusted certificates: extra_trust_covers() and the backend's verification against
//   `extra_trust`, then answer_untrusted_certificate();
// - JavaScript dialogs: answer_script_dialog(), nothing shown;
// - camera and microphone: allow_media_capture() with `media_capture_origin`; every other
//   permission keeps the engine's default (deny);
// - file inputs: plan_file_chooser() (with file_input_note() where the engine does not say
//   whether the input wants directories); the dialog is modal to the window and does not
//   block the loop; a cancel leaves the input unchanged;
// - a press on an inactive window: answer_button_press() with `accept_first_mouse`;
// - the back and forward mouse buttons: never passed to the engine; HistoryButtons,
//   synthetic_mouse_event_script() evaluated in the page, then history_step_after() of a
//   release;
// - drags, when `drag_drop_enabled`: every drag over the web view is the shell's (the page
//   gets no HTML drag events), sequenced by DragSequence, answered with the copy operation;
// - key presses matching a menu shortcut: PageFirstShortcuts;
// - the web content process ending: reported (WebProcessTerminated); the core reloads.

// What a web view reports to the core while it runs, on the main thread, through
// PlatformEvents::on_web_view_event. All are owed.
// PageLoadStarted: a main-frame document was committed (its URL); PageLoadFinished: it
// finished loading. The four drag kinds: as DragSequence says, positions from the web view's
// top-left in logical pixels. WebProcessTerminated: the engine's content process ended.
enum class WebViewEventKind {
    PageLoadStarted,
    PageLoadFinished,
    DragEntered,
    DragOver,
    DragDropped,
    DragLeft,
    WebProcessTerminated,
};

// Why a top document of the web view's home origin could not be shown.
enum class LoadFailureKind {
    NoNetwork,          // the system has no network connection
    NameNotResolved,    // the host name does not resolve
    ConnectionRefused,  // nothing listens at the address
    Untrusted,          // the certificate is not trusted (nor vouched for by the extra trust)
    Unavailable,        // the server answered 502, 503 or 504
    Other,              // any other network failure; `detail` says which
};

struct LoadFailure {
    LoadFailureKind kind = LoadFailureKind::Other;
    int http_status = 0;  // Unavailable
    std::string detail;   // the engine's own text, for Other
};

struct WebViewEvent {
    WebViewEventKind kind = WebViewEventKind::PageLoadStarted;
    std::string url;                 // page loads
    std::vector<std::string> paths;  // DragEntered, DragDropped
    Position position;               // drags: from the web view's top-left, logical pixels
};

}  // namespace zenak::platform
