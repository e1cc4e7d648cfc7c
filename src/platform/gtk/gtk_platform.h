// The GTK 3 + WebKitGTK backend of Platform.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"
#include "support/main_thread.h"

namespace zenak::platform::gtk {

class BrowserWindow;
class WebContext;

struct MenuShortcut {
    guint key = 0;
    GdkModifierType modifiers{};
};

class GtkPlatform final : public Platform {
public:
    // `web_extension_folder` holds the web-process extension (web_extension_folder.h).
    GtkPlatform(PlatformOptions options, std::filesystem::path web_extension_folder);
    ~GtkPlatform() override;

    // For the parts of the backend. REQUIRES: main thread.
    PlatformEvents* events() const { return m_events; }
    // Any thread.
    const MainThread& main_thread() const { return m_main_thread; }
    BrowserWindow* find_window(std::string_view label) const;
    BrowserWindow* active_window() const;
    const PlatformOptions& options() const { return m_options; }
    GtkApplication* application() const { return m_app.get(); }

    // The shortcuts of the installed menu bar, and whether a key event is one of them.
    void set_menu_shortcuts(std::vector<MenuShortcut> shortcuts) { m_menu_shortcuts = std::move(shortcuts); }
    bool is_menu_shortcut(const GdkEventKey* event) const;

    // Called by BrowserWindow when its GtkWindow is destroyed.
    void window_destroyed(const std::string& label);

protected:
    RunEnd run_impl(PlatformEvents& events) override;
    bool post_impl(std::chrono::milliseconds delay, std::function<void()> task) override;
    void quit_impl() override;
    Result<void> install_menu_impl(const platform::Menu& menu) override;
    // The name given to GLib at start (g_set_application_name), the configured one: a Linux
    // desktop names the application by it.
    std::string display_name_impl() override { return m_options.display_name; }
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
    static void on_startup(GApplication* app, gpointer self);
    static void on_activate(GApplication* app, gpointer self);
    void apply_menu();
    WebContext& web_context();

    PlatformOptions m_options;
    const std::filesystem::path m_website_data_folder;
    const std::filesystem::path m_website_cache_folder;
    const std::filesystem::path m_web_extension_folder;
    bool m_website_data_in_memory = false;
    MainThread m_main_thread{[this](std::function<void()> task) { return post(std::move(task)); }};
    GObjectPtr<GtkApplication> m_app;
    std::once_flag m_poster_once;
    std::shared_ptr<NotificationPoster> m_poster;
    PlatformEvents* m_events = nullptr;
    bool m_started = false;
    bool m_ready = false;
    bool m_quit_called = false;
    bool m_running = false;
    std::unique_ptr<platform::Menu> m_menu;
    std::vector<MenuShortcut> m_menu_shortcuts;
    std::unique_ptr<WebContext> m_web_context;
    // Owned here; a window is erased from the map before its GtkWindow is destroyed.
    std::map<std::string, std::unique_ptr<BrowserWindow>, std::less<>> m_windows;

    // Posting: a task posted from any thread holds this flag and runs only while it is set.
    struct PostGate {
        std::mutex mutex;
        bool open = true;  // guarded by mutex
    };
    std::shared_ptr<PostGate> m_post_gate = std::make_shared<PostGate>();
};

}  // namespace zenak::platform::gtk
