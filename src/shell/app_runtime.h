// The application's life on the main thread: readiness, the window registry, closing,
// reopening, window events toward pages, content-process recovery and the end of the
// process. It is the core's side of the platform boundary (PlatformEvents).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "shell/exit_sequence.h"
#include "shell/load_recovery.h"
#include "shell/menu.h"
#include "shell/shell_events.h"
#include "support/result.h"

namespace zenak::shell {

class AppRuntime final : public platform::PlatformEvents {
public:
    explicit AppRuntime(platform::Platform& platform);

    // Runs once when the event loop is ready: creates the windows. A failure is fatal.
    void set_setup(std::function<Result<void>(AppRuntime&)> setup) { m_setup = std::move(setup); }
    // Who listens to shell events; none when unset.
    void set_page_listeners(PageEventListeners* listeners) { m_listeners = listeners; }
    // Sees every shell event as it is emitted, whether or not a page listens: a diagnostic
    // seam, since in this application no page can listen. REQUIRES: main thread.
    using EventTrace = std::function<void(std::string_view label, const ShellEvent& event)>;
    void set_event_trace(EventTrace trace) { m_trace = std::move(trace); }
    // Told of every main-frame document a web view has finished loading (the offline page
    // included). REQUIRES: main thread.
    using LoadObserver = std::function<void(std::string_view web_view_label, std::string_view url)>;
    void set_load_observer(LoadObserver observer) { m_load_observer = std::move(observer); }

    ExitSequence& exit_sequence() { return m_exit; }
    platform::Platform& platform() { return m_platform; }

    // Creates a window with its web view and registers its label. REQUIRES: main thread.
    Result<void> create_window(const platform::WindowSettings& window, const platform::WebViewSettings& web_view);
    bool has_window(std::string_view label) const { return m_windows.find(label) != m_windows.end(); }
    // Counts the main-frame documents the web view has committed (PageLoadStarted): a number
    // that changes whenever the page shown is another one. REQUIRES: main thread.
    std::uint64_t document_of(std::string_view web_view_label) const;
    std::size_t window_count() const { return m_windows.size(); }
    // What the web view's offline page is to show (LoadRecovery::notice). REQUIRES: main thread.
    std::optional<OfflineNotice> offline_notice(std::string_view web_view_label) const {
        return m_recovery.notice(web_view_label);
    }

    // Runs the event loop to its end, then the exit sequence; returns the process status:
    // the requested exit code, 0 when the platform ended the loop (Quit), or the final
    // hook's answer. A failed setup writes "Failed to setup app: {}" to standard error and
    // answers 101 without clean-up.
    // REQUIRES: main thread, once.
    int run();

    // PlatformEvents
    void on_ready() override;
    bool on_reopen(bool has_visible_windows) override;
    void on_menu_item(MenuItemKind kind, std::string_view item_title) override;
    void on_close_requested(std::string_view window_label) override;
    void on_window_destroyed(std::string_view window_label) override;
    void on_window_event(std::string_view window_label, const platform::WindowEvent& event) override;
    void on_web_view_event(std::string_view web_view_label, const platform::WebViewEvent& event) override;
    void on_page_load_failed(std::string_view web_view_label, std::string_view url,
                             const platform::LoadFailure& failure) override {
        m_recovery.on_load_failed(web_view_label, url, failure);
    }
    void on_network_available() override { m_recovery.on_network_available(); }

private:
    void emit(std::string_view label, const ShellEvent& event);

    platform::Platform& m_platform;
    ExitSequence m_exit;
    LoadRecovery m_recovery{m_platform};
    std::function<Result<void>(AppRuntime&)> m_setup;
    PageEventListeners* m_listeners = nullptr;
    EventTrace m_trace;
    LoadObserver m_load_observer;
    std::set<std::string, std::less<>> m_windows;
    std::map<std::string, std::uint64_t, std::less<>> m_documents;  // by web view label
    // What the page was last told of each window, so that it hears of changes only.
    struct Reported {
        std::optional<platform::Position> position;
        std::optional<platform::Size> size;
        std::optional<platform::Theme> theme;
    };
    std::map<std::string, Reported, std::less<>> m_reported;  // by window label
    bool m_setup_failed = false;
};

}  // namespace zenak::shell
