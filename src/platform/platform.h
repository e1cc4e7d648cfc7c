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
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notification/notification_delivery.h"
#include "platform/geometry.h"
#include "platform/menu_model.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "support/result.h"

namespace zenak::platform {

// What the platform reports to the core. Every callback runs on the main thread, inside
// run(), and must not block. A callback may call back into the Platform.
// What of the stored website data must be the user's alone (it holds the page's credentials):
// the folders only the user may enter, the files only the user may read.
struct PrivateWebsiteData {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> files;
};

class PlatformEvents {
public:
    virtual ~PlatformEvents() = default;

    // The event loop is running and the application may create its windows. Once per run.
    virtual void on_ready() = 0;

    // The application was opened again while it runs (a second launch, a dock click).
    // Returns the answer for the system: normally the flag it was given. The platform does
    // nothing else about it (it neither shows nor restores a window).
    virtual bool on_reopen(bool has_visible_windows) = 0;

    // A menu item was activated; the platform performs the item's standard action
    // (shell::standard_action()) itself right after this call. `item_title` is the item's
    // title.
    virtual void on_menu_item(MenuItemKind kind, std::string_view item_title) = 0;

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

// The core's entry into a backend. The public operations are not virtual: each checks its
// input once, here, and then calls the backend's hook of the same name with "_impl" (the
// hooks below), so that no backend can skip a check or answer a refused call differently.
// A backend implements every hook and nothing else; what each hook must do is written at the
// hook. A hook is only called with input that passed the public operation's checks.
class Platform {
public:
    virtual ~Platform() = default;

    // ---- Event loop ----

    // Runs the event loop until it ends. `events` must outlive the call. The backend reports
    // to `events` through a relay of this class that keeps the window registry (below).
    // When it returns, this process no longer holds the application's single-instance
    // registration: a launch started afterwards (a restart's successor among them) runs as
    // the one instance, even while this process is still ending.
    // REQUIRES: called once, on the thread that becomes the main thread.
    RunEnd run(PlatformEvents& events);

    // Queues `task` to run on the main thread inside the loop, in posting order.
    // Any thread. Returns false, and drops the task, once the loop has ended (or before it
    // exists); the task is then never run. An empty task is refused (false).
    bool post(std::function<void()> task);

    // As post(), but the task runs no sooner than `delay` from now (a negative delay counts
    // as none). Tasks posted for the same moment run in posting order. Any thread.
    bool post_after(std::chrono::milliseconds delay, std::function<void()> task);

    // Ends the event loop: run() returns RunEnd::Quit after the current callback.
    void quit();

    // ---- Menu bar ----

    // The name the desktop shows for the running application, which the menu's About, Hide
    // and Quit titles carry (on macOS the name the system reports for the bundle, which the
    // user may see localized or renamed); PlatformOptions::display_name where the desktop
    // has none of its own. May be called before run().
    std::string display_name();

    // Installs the menu bar for the application. May be called before run(); the platform
    // shows it before any window appears. Refuses, with a text, a menu that
    // check_menu() refuses. Copies what it needs from `menu`.
    Result<void> install_menu(const Menu& menu);

    // ---- Screens ----

    // The primary monitor's work area in physical pixels and its scale factor; none when
    // the platform has no monitor. REQUIRES: inside run().
    std::optional<WorkArea> primary_work_area();

    // ---- Windows and web views ----

    // Creates a window holding one web view that fills it; both take `window.label`.
    // Refused with a text, before the backend is asked, while the loop does not run, when
    // the label is empty, when `web_view.label` is not the same label, when a window of this
    // platform already has it, or when a custom scheme's name is not a lower-case URL scheme
    // or appears twice. Otherwise shows and focuses the window as the settings say, then
    // starts loading `web_view.url`; fails with a text when the toolkit cannot create either
    // object, and nothing is left behind on failure. An icon whose pixels do not match its
    // size is left out (the window gets the platform's default icon).
    // REQUIRES: inside run().
    Result<void> create_window(const WindowSettings& window, const WebViewSettings& web_view);

    // Whether a window of this platform carries `label` (created and not yet reported
    // destroyed).
    bool has_window(std::string_view label) const { return m_labels.find(label) != m_labels.end(); }

    // Closes and destroys the window and its web view; on_window_destroyed() follows.
    // Returns false when there is no such window.
    bool destroy_window(std::string_view label);

    // Whether any window of the application is currently shown (not hidden or minimised).
    bool has_visible_window();

    // Evaluates `script` in the main frame of the web view, without waiting for it.
    // Returns false when there is no such web view.
    bool evaluate_script(std::string_view label, std::string_view script);

    // The web view's current address; none when there is no such web view or it has none.
    std::optional<std::string> current_url(std::string_view label);

    // Reloads the current page. Returns false when there is no such web view.
    bool reload(std::string_view label);

    // Starts loading `url` (a plain GET) in the web view, as a navigation of the shell's own.
    // Returns false when there is no such web view, or `url` is empty.
    bool load_url(std::string_view label, std::string_view url);

    // ---- Notifications ----

    // What shows desktop notifications on this platform, made once; used from worker threads.
    std::shared_ptr<NotificationPoster> notification_poster();

    // ---- Website data ----

    // The folder in which the web views keep the pages' website data (cookies, local storage,
    // databases) from one launch to the next. Any thread.
    std::filesystem::path website_data_folder() const { return website_data_folder_impl(); }

    // The folders the engine writes website data into (the one above, its caches) and the files
    // in them that it creates with the process's umask, to be made the user's alone before the
    // first web view. Any thread.
    PrivateWebsiteData private_website_data() const { return private_website_data_impl(); }

    // The web views of this launch keep their website data in memory only: the stored data is
    // neither read nor written. Refused (false) once a window has been created.
    bool keep_website_data_in_memory();

    // Destroys every window and lets go of the stored website data, for the end of the
    // process: the engine's own processes write what they hold and end, which may take a
    // moment after this returns. No window can be created afterwards. Does nothing while the
    // event loop runs, nor a second time.
    void release_website_data();

protected:
    // ---- What a backend implements ----
    //
    // Unless a hook says otherwise it runs on the main thread and must not block. Hooks that
    // take a label get labels of any kind (a web view that is gone included): they answer
    // false (or none) for a label the backend has no window for.
    //
    // Duties that are not hooks, which every backend owes while run_impl() runs:
    // - Reports: every PlatformEvents callback on the main thread, to the `events` that
    //   run_impl() was given (never around it: the relay keeps the registry).
    //   on_window_destroyed() may come from inside destroy_window_impl();
    //   on_page_load_failed() only once the engine is done with the failed load, since a load
    //   the core starts from inside the engine's own handling would be cancelled again.
    // - Windows: the inner (content) size is the web view's own area. A backend that shows
    //   the menu bar inside the window (Linux) makes the window taller by the bar, so that
    //   the web view still gets the configured size and minimum; WindowEvent sizes are the
    //   web view's too. Positions are the window's outer position.
    // - Closing: the title-bar close button, the Close Window item and its shortcut never
    //   close a window by themselves; they report on_close_requested() and the core decides.
    // - Optional reports: theme changes (a system without a theme setting reports none) and
    //   on_network_available() (a backend without a network monitor reports none). Every
    //   other report is owed.
    // - Web view answers: every decision is the core's; the backend calls the pure functions
    //   of shell/web_view_policy.h (navigation, responses, new windows, downloads, dialogs,
    //   the file picker, media capture, the first click, the extra mouse buttons, drags,
    //   page-first shortcuts, the extra trust) and shell/load_recovery.h (which failed
    //   loads are reported), and translates their answers. web_view.h lists them.
    // - Menu: each item performs shell::standard_action() of its kind; About shows exactly
    //   shell::about_panel_fields(); the backend maps the menu with shell::adapt_menu() for
    //   its desktop's conventions.

    // Runs the toolkit's loop, reporting to `events`, until quit_impl() or the platform
    // ends it; answers how it ended. Must turn SIGTERM, SIGINT and SIGHUP into
    // RunEnd::Terminated while the loop runs, and give up the single-instance registration
    // before returning. Windows still open when it returns are not reported destroyed.
    virtual RunEnd run_impl(PlatformEvents& events) = 0;

    // Any thread. Queues a non-empty task to run on the main thread no sooner than `delay`
    // (zero or more) from now; tasks for the same moment in posting order. False, and the
    // task dropped unrun, once the loop has ended or before it exists. A task queued before
    // the loop ended but not yet run is dropped unrun too.
    virtual bool post_impl(std::chrono::milliseconds delay, std::function<void()> task) = 0;

    // Ends the loop after the current callback; run_impl() then answers RunEnd::Quit.
    virtual void quit_impl() = 0;

    // Shows `menu` (checked) as the menu bar before any window appears; may be called
    // before run_impl(). Each item's activation reports on_menu_item() and then performs the
    // item's standard action itself; Quit ends the loop without asking the core
    // (RunEnd::Terminated).
    virtual Result<void> install_menu_impl(const Menu& menu) = 0;

    // May be called before run_impl(). Any text, empty included.
    virtual std::string display_name_impl() = 0;

    virtual std::optional<WorkArea> primary_work_area_impl() = 0;

    // Builds the window and its web view from checked settings: the label is new, non-empty
    // and the same on both; scheme names are valid and distinct; an icon, when present, is
    // well formed. Everything WebViewSettings says is owed (scripts only in the documents
    // they are for, schemes secure and CORS-enabled, the message handler, the extra trust
    // for its host only, media capture for its origin only, failed loads of the home origin
    // reported instead of shown). Fails with a text and leaves nothing behind.
    virtual Result<void> create_window_impl(const WindowSettings& window, const WebViewSettings& web_view) = 0;

    // Destroys the window; the backend then reports on_window_destroyed() (the relay forgets
    // the label). False when there is no such window.
    virtual bool destroy_window_impl(std::string_view label) = 0;

    virtual bool has_visible_window_impl() = 0;
    virtual bool evaluate_script_impl(std::string_view label, std::string_view script) = 0;
    virtual std::optional<std::string> current_url_impl(std::string_view label) = 0;
    virtual bool reload_impl(std::string_view label) = 0;
    virtual bool load_url_impl(std::string_view label, std::string_view url) = 0;

    // Answers the same poster on every call (any thread may ask first); its post() runs on
    // worker threads.
    virtual std::shared_ptr<NotificationPoster> notification_poster_impl() = 0;

    // Any thread; the same folder on every call.
    virtual std::filesystem::path website_data_folder_impl() const = 0;
    // Any thread; the same on every call.
    virtual PrivateWebsiteData private_website_data_impl() const = 0;
    // Only called before the first window: the web views created afterwards keep website
    // data in memory only.
    virtual void keep_website_data_in_memory_impl() = 0;
    // Only called after run_impl() returned, by a restart: destroys the windows (reporting
    // nothing) and whatever holds the engine's website data, so that its helper processes
    // end. The process shows nothing of its own any more (macOS: no Dock icon), though it may
    // stay to watch its successor.
    virtual void release_website_data_impl() = 0;

private:
    // Passes every report on to the core; a destroyed window's label is forgotten first, so
    // that the registry is right whichever way a window went.
    class Relay final : public PlatformEvents {
    public:
        explicit Relay(Platform& platform) : m_platform(platform) {}
        void set_target(PlatformEvents* target) { m_target = target; }
        void on_ready() override { m_target->on_ready(); }
        bool on_reopen(bool has_visible_windows) override { return m_target->on_reopen(has_visible_windows); }
        void on_menu_item(MenuItemKind kind, std::string_view item_title) override {
            m_target->on_menu_item(kind, item_title);
        }
        void on_close_requested(std::string_view window_label) override { m_target->on_close_requested(window_label); }
        void on_window_destroyed(std::string_view window_label) override;
        void on_window_event(std::string_view window_label, const WindowEvent& event) override {
            m_target->on_window_event(window_label, event);
        }
        void on_web_view_event(std::string_view web_view_label, const WebViewEvent& event) override {
            m_target->on_web_view_event(web_view_label, event);
        }
        void on_page_load_failed(std::string_view web_view_label, std::string_view url,
                                 const LoadFailure& failure) override {
            m_target->on_page_load_failed(web_view_label, url, failure);
        }
        void on_network_available() override { m_target->on_network_available(); }

    private:
        Platform& m_platform;
        PlatformEvents* m_target = nullptr;
    };

    // Main thread only.
    Relay m_relay{*this};
    bool m_running = false;
    bool m_released = false;  // release_website_data() was called
    bool m_created_any = false;
    std::set<std::string, std::less<>> m_labels;  // windows created and not yet destroyed
};

}  // namespace zenak::platform
