// The AppKit + WKWebView backend of Platform. Objective-C++, manual reference counting
// (objc_ptr.h says why).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/macos/network_monitor.h"
#include "platform/macos/objc_ptr.h"
#include "platform/platform.h"
#include "support/main_thread.h"

@class ZenakAppDelegate;
@class WKWebView;

namespace zenak::platform::macos {

class BrowserWindow;

class MacPlatform final : public Platform {
public:
    explicit MacPlatform(PlatformOptions options);
    ~MacPlatform() override;

    // For the parts of the backend. REQUIRES: main thread.
    PlatformEvents* events() const { return m_events; }
    // Any thread.
    const MainThread& main_thread() const { return m_main_thread; }
    const PlatformOptions& options() const { return m_options; }
    BrowserWindow* find_window(std::string_view label) const;
    BrowserWindow* find_window(WKWebView* web_view) const;
    // The key window when it is one of ours.
    BrowserWindow* key_window() const;

    // The platform ends the loop by itself (Quit, the session ending, SIGTERM): run_impl()
    // answers RunEnd::Terminated.
    void terminate();
    // Called by BrowserWindow when its NSWindow has closed. The label is a copy: the window
    // may be gone before the report.
    void window_closed(std::string label);

    // For the application delegate (app_delegate.mm): the loop has started; the application
    // was opened again (answers the system).
    void became_ready();
    bool reopened(bool has_visible_windows);

    // Whether the system has a network connection, as far as the monitor knows (true when
    // there is no monitor). Main thread.
    bool network_available() const { return !m_network || m_network->available(); }

    // Whether the web views keep website data in memory only (keep_website_data_in_memory()).
    bool website_data_in_memory() const { return m_website_data_in_memory; }

protected:
    RunEnd run_impl(PlatformEvents& events) override;
    bool post_impl(std::chrono::milliseconds delay, std::function<void()> task) override;
    void quit_impl() override;
    Result<void> install_menu_impl(const platform::Menu& menu) override;
    std::string display_name_impl() override;
    std::optional<WorkArea> primary_work_area_impl() override;
    Result<void> create_window_impl(const WindowSettings& window, const WebViewSettings& web_view) override;
    bool destroy_window_impl(std::string_view label) override;
    bool has_visible_window_impl() override;
    bool evaluate_script_impl(std::string_view label, std::string_view script) override;
    std::optional<std::string> current_url_impl(std::string_view label) override;
    bool reload_impl(std::string_view label) override;
    bool load_url_impl(std::string_view label, std::string_view url) override;
    std::shared_ptr<NotificationPoster> notification_poster_impl() override;
    std::filesystem::path website_data_folder_impl() const override;
    PrivateWebsiteData private_website_data_impl() const override;
    void keep_website_data_in_memory_impl() override;
    void release_website_data_impl() override;

private:
    void stop_loop(RunEnd end);

    PlatformOptions m_options;
    MainThread m_main_thread{[this](std::function<void()> task) { return post(std::move(task)); }};
    ObjcPtr<ZenakAppDelegate> m_delegate;
    std::once_flag m_poster_once;
    std::shared_ptr<NotificationPoster> m_poster;
    PlatformEvents* m_events = nullptr;
    bool m_ready = false;
    bool m_running = false;
    RunEnd m_end = RunEnd::Terminated;
    std::unique_ptr<NetworkMonitor> m_network;  // while the loop runs
    bool m_website_data_in_memory = false;
    std::map<std::string, std::unique_ptr<BrowserWindow>, std::less<>> m_windows;
    // Windows closed once the loop had ended, kept until the platform goes (window_closed()).
    std::vector<std::shared_ptr<BrowserWindow>> m_closed_after_loop;

    // Posting: a task posted from any thread holds this gate and runs only while it is open.
    struct PostGate {
        std::mutex mutex;
        bool open = true;  // guarded by mutex
    };
    std::shared_ptr<PostGate> m_post_gate = std::make_shared<PostGate>();
};

}  // namespace zenak::platform::macos
