// The platform boundary: everything the core needs from a desktop toolkit (event loop,
// windows with one web view each, the menu bar, screens), and everything the toolkit reports
// back. Backends implement Platform; the core implements PlatformEvents. Nothing else in the
// core touches a toolkit.
//
// Threads: every operation runs on the main thread (the thread that called run()) unless
// its comment says otherwise. post() is the one way in from another thread.
// Failures are values (Result) or, for lookups by label, `false` when no such window or web
// view exists; no operation throws.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "notification/notification_delivery.h"
#include "platform/geometry.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "shell/menu.h"
#include "support/result.h"

namespace zenak::platform {

// What the platform reports to the core. Every callback runs on the main thread, inside
// run(), and must not block. A callback may call back into the Platform.
class PlatformEvents {
public:
    virtual ~PlatformEvents() = default;

    // The event loop is running and the application may create its windows. Once per run.
    virtual void on_ready() = 0;

    // The application was opened again while it runs (a second launch, a dock click).
    // Returns the answer for the system: normally the flag it was given. The platform does
    // nothing else about it (it neither shows nor restores a window).
    virtual bool on_reopen(bool has_visible_windows) = 0;

    // A menu item was activated; the platform performs the item's standard action itself
    // right after this call. `item_title` is the item's title.
    virtual void on_menu_item(shell::MenuItemKind kind, std::string_view item_title) = 0;

    // The user asked to close the window (close button, Close Window item, its shortcut).
    // The window stays open: the core decides and calls destroy_window() if it goes.
    virtual void on_close_requested(std::string_view window_label) = 0;

    // The window and its web view are gone (after destroy_window(), or destroyed by the
    // system). Not reported for windows still open when run() returns.
    virtual void on_window_destroyed(std::string_view window_label) = 0;

    virtual void on_window_event(std::string_view window_label, const WindowEvent& event) = 0;
    virtual void on_web_view_event(std::string_view web_view_label, const WebViewEvent& event) = 0;

    // A top document of the web view's home origin could not be loaded (see
    // WebViewSettings::home_origin); `url` is the address that failed.
    virtual void on_page_load_failed(std::string_view web_view_label, std::string_view url,
                                     const LoadFailure& failure) = 0;

    // Optional: the system has a network connection again after it had none or changed it.
    // A backend without a network monitor never reports it.
    virtual void on_network_available() {}
};

// How run() ended.
enum class RunEnd {
    // quit() was called by the core.
    Quit,
    // The platform ended the loop on its own: the Quit menu item or its shortcut, the session
    // ending, or a request of the system to end the process (SIGTERM, SIGINT, SIGHUP, which
    // every backend turns into this end while its loop runs). The core was not asked.
    Terminated,
    // Another instance of the application is already running; this launch was handed to it
    // (as a reopen there) and on_ready() never ran here.
    HandedToRunningInstance,
};

class Platform {
public:
    virtual ~Platform() = default;

    // ---- Event loop ----

    // Runs the event loop until it ends. `events` must outlive the call.
    // When it returns, this process no longer holds the application's single-instance
    // registration: a launch started afterwards (a restart's successor among them) runs as
    // the one instance, even while this process is still ending.
    // REQUIRES: called once, on the thread that becomes the main thread.
    virtual RunEnd run(PlatformEvents& events) = 0;

    // Queues `task` to run on the main thread inside the loop, in posting order.
    // Any thread. Returns false, and drops the task, once the loop has ended (or before it
    // exists); the task is then never run.
    virtual bool post(std::function<void()> task) = 0;

    // As post(), but the task runs no sooner than `delay` from now. Tasks posted for the same
    // moment run in posting order.
    virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

    // Ends the event loop: run() returns RunEnd::Quit after the current callback.
    virtual void quit() = 0;

    // ---- Menu bar ----

    // Installs the menu bar for the application. May be called before run(); the platform
    // shows it before any window appears. Copies what it needs from `menu`.
    virtual Result<void> install_menu(const shell::Menu& menu) = 0;

    // ---- Screens ----

    // The primary monitor's work area in physical pixels and its scale factor; none when
    // the platform has no monitor. REQUIRES: inside run().
    virtual std::optional<WorkArea> primary_work_area() = 0;

    // ---- Windows and web views ----

    // Creates a window holding one web view that fills it; both take `window.label`
    // (`web_view.label` must be the same). Shows and focuses it as the settings say, then
    // starts loading `web_view.url`. Fails with a text when the label is taken or the
    // toolkit cannot create either object; nothing is left behind on failure.
    // REQUIRES: inside run().
    virtual Result<void> create_window(const WindowSettings& window, const WebViewSettings& web_view) = 0;

    // Closes and destroys the window and its web view; on_window_destroyed() follows.
    // Returns false when there is no such window.
    virtual bool destroy_window(std::string_view label) = 0;

    // Whether any window of the application is currently shown (not hidden or minimised).
    virtual bool has_visible_window() = 0;

    // Evaluates `script` in the main frame of the web view, without waiting for it.
    // Returns false when there is no such web view.
    virtual bool evaluate_script(std::string_view label, std::string_view script) = 0;

    // The web view's current address; none when there is no such web view or it has none.
    virtual std::optional<std::string> current_url(std::string_view label) = 0;

    // Reloads the current page. Returns false when there is no such web view.
    virtual bool reload(std::string_view label) = 0;

    // Starts loading `url` (a plain GET) in the web view, as a navigation of the shell's own.
    // Returns false when there is no such web view.
    virtual bool load_url(std::string_view label, std::string_view url) = 0;

    // ---- Notifications ----

    // What shows desktop notifications on this platform, made once; used from worker threads.
    virtual std::shared_ptr<NotificationPoster> notification_poster() = 0;
};

}  // namespace zenak::platform
