#include "platform/gtk/gtk_platform.h"

#include <glib-unix.h>

#include <csignal>
#include <utility>
#include <vector>

#include "platform/gtk/browser_window.h"
#include "platform/gtk/menu_bar.h"
#include "platform/gtk/notification_delivery_dbus.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/web_extension_folder.h"

namespace zenak::platform::gtk {

namespace {

// Below the XDG data home, named by the identifier.
std::filesystem::path data_folder_for(const std::string& identifier) {
    return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

// Below the XDG cache home, named by the identifier.
std::filesystem::path cache_folder_for(const std::string& identifier) {
    return std::filesystem::path(g_get_user_cache_dir()) / identifier;
}

}  // namespace

GtkPlatform::GtkPlatform(PlatformOptions options, std::filesystem::path web_extension_folder)
    : m_options(std::move(options)),
      m_website_data_folder(data_folder_for(m_options.identifier)),
      m_website_cache_folder(cache_folder_for(m_options.identifier)),
      m_web_extension_folder(std::move(web_extension_folder)) {
    // Uniqueness through the session bus: a second launch reaches this instance as an
    // activation (the reopen event). Without a session bus the application runs alone.
    m_app = GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(m_options.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(m_app.get(), "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(m_app.get(), "activate", G_CALLBACK(on_activate), this);
}

GtkPlatform::~GtkPlatform() {
    {
        std::lock_guard lock(m_post_gate->mutex);
        m_post_gate->open = false;
    }
    m_windows.clear();
    m_web_context.reset();
    g_signal_handlers_disconnect_by_data(m_app.get(), this);
}

RunEnd GtkPlatform::run_impl(PlatformEvents& events) {
    m_events = &events;
    m_running = true;
    // The system asking the process to end (the session ending, kill, a closed terminal) ends
    // the loop as the Quit item does: the core then runs its exit sequence and the process
    // ends with status 0. Once the loop is over the default actions are back.
    std::vector<guint> signal_sources;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        signal_sources.push_back(g_unix_signal_add(
            signal,
            [](gpointer app) -> gboolean {
                g_application_quit(G_APPLICATION(app));
                return G_SOURCE_CONTINUE;
            },
            m_app.get()));
    }
    // Before it returns, g_application_run() gives up the application's name on the session
    // bus (another process finds the name free as soon as it has returned), so the exit
    // sequence may start a successor at once.
    // The network coming back is worth telling the core: a page that could not load tries
    // again at once.
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    const gulong network_handler = g_signal_connect(
        monitor, "network-changed", G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer self) {
            auto* platform = static_cast<GtkPlatform*>(self);
            if (available && platform->m_events) platform->m_events->on_network_available();
        }),
        this);
    g_application_run(G_APPLICATION(m_app.get()), 0, nullptr);
    g_signal_handler_disconnect(monitor, network_handler);
    for (guint source : signal_sources) g_source_remove(source);
    m_running = false;
    {
        std::lock_guard lock(m_post_gate->mutex);
        m_post_gate->open = false;
    }
    m_events = nullptr;
    if (!m_ready && g_application_get_is_remote(G_APPLICATION(m_app.get()))) return RunEnd::HandedToRunningInstance;
    return m_quit_called ? RunEnd::Quit : RunEnd::Terminated;
}

bool GtkPlatform::post_impl(std::chrono::milliseconds delay, std::function<void()> task) {
    struct Posted {
        std::shared_ptr<PostGate> gate;
        std::function<void()> task;
    };
    std::lock_guard lock(m_post_gate->mutex);
    if (!m_post_gate->open) return false;
    auto* posted = new Posted{m_post_gate, std::move(task)};
    GSourceFunc run = [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        bool open;
        {
            std::lock_guard lock(posted->gate->mutex);
            open = posted->gate->open;
        }
        if (open) posted->task();
        return G_SOURCE_REMOVE;
    };
    GDestroyNotify destroy = [](gpointer data) { delete static_cast<Posted*>(data); };
    // Both are safe from any thread; the default main context runs the loop.
    if (delay.count() == 0) {
        g_idle_add_full(G_PRIORITY_DEFAULT, run, posted, destroy);
    } else {
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run, posted, destroy);
    }
    return true;
}

void GtkPlatform::quit_impl() {
    m_quit_called = true;
    g_application_quit(G_APPLICATION(m_app.get()));
}

Result<void> GtkPlatform::install_menu_impl(const platform::Menu& menu) {
    m_menu = std::make_unique<platform::Menu>(menu);
    if (m_started) apply_menu();
    return success();
}

void GtkPlatform::apply_menu() {
    if (m_menu) install_menu_bar(*this, *m_menu);
}

std::optional<WorkArea> GtkPlatform::primary_work_area_impl() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // X servers without RandR outputs (Xvfb among them) name no primary monitor; the first
    // one is then the primary.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK reports application pixels; the work area is wanted in physical pixels.
    return WorkArea{Position{area.x * scale, area.y * scale}, Size{area.width * scale, area.height * scale},
                    static_cast<double>(scale)};
}

WebContext& GtkPlatform::web_context() {
    if (!m_web_context) {
        m_web_context =
            std::make_unique<WebContext>(*this, m_website_data_folder.string(), m_website_cache_folder.string(),
                                         m_website_data_in_memory, m_web_extension_folder.string());
    }
    return *m_web_context;
}

std::filesystem::path GtkPlatform::website_data_folder_impl() const { return m_website_data_folder; }

PrivateWebsiteData GtkPlatform::private_website_data_impl() const {
    // WebKit makes the cache folder with the umask's bits, and libsoup the cookie database.
    return {{m_website_data_folder, m_website_cache_folder}, {m_website_data_folder / k_cookie_file_name}};
}

void GtkPlatform::keep_website_data_in_memory_impl() { m_website_data_in_memory = true; }

void GtkPlatform::release_website_data_impl() {
    // The web views, then the context, whose end closes the engine's connection to its network
    // process: that process then writes the website data it holds and ends.
    std::vector<std::string> labels;
    for (const auto& [label, window] : m_windows) labels.push_back(label);
    for (const std::string& label : labels) {
        if (BrowserWindow* window = find_window(label)) window->destroy();  // leaves m_windows
    }
    m_windows.clear();
    m_web_context.reset();
    // Destructions GTK put off to an idle moment.
    while (g_main_context_iteration(nullptr, FALSE)) {}
    gdk_display_flush(gdk_display_get_default());
}

Result<void> GtkPlatform::create_window_impl(const WindowSettings& window, const WebViewSettings& web_view) {
    auto created = BrowserWindow::create(*this, web_context(), window, web_view);
    if (!created.ok()) return created.error();
    m_windows.emplace(window.label, std::move(created).value());
    return success();
}

bool GtkPlatform::destroy_window_impl(std::string_view label) {
    BrowserWindow* window = find_window(label);
    if (!window) return false;
    window->destroy();
    // Without a running loop nothing would send the unmapping to the display server.
    if (!m_running) gdk_display_flush(gdk_display_get_default());
    return true;
}

void GtkPlatform::window_destroyed(const std::string& label) {
    auto found = m_windows.find(label);
    if (found == m_windows.end()) return;
    m_windows.erase(found);
    if (m_running && m_events) m_events->on_window_destroyed(label);
}

bool GtkPlatform::has_visible_window_impl() {
    for (const auto& [label, window] : m_windows) {
        if (window->is_visible()) return true;
    }
    return false;
}

BrowserWindow* GtkPlatform::find_window(std::string_view label) const {
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

BrowserWindow* GtkPlatform::active_window() const {
    GtkWindow* active = gtk_application_get_active_window(m_app.get());
    if (BrowserWindow* window = BrowserWindow::from_window(active)) return window;
    // Without a window manager no window may count as active; with one window it is that one.
    return m_windows.size() == 1 ? m_windows.begin()->second.get() : nullptr;
}

bool GtkPlatform::evaluate_script_impl(std::string_view label, std::string_view script) {
    BrowserWindow* window = find_window(label);
    if (!window) return false;
    window->evaluate(script);
    return true;
}

std::optional<std::string> GtkPlatform::current_url_impl(std::string_view label) {
    BrowserWindow* window = find_window(label);
    if (!window) return std::nullopt;
    const char* uri = webkit_web_view_get_uri(window->web_view());
    if (!uri) return std::nullopt;
    return std::string(uri);
}

bool GtkPlatform::reload_impl(std::string_view label) {
    BrowserWindow* window = find_window(label);
    if (!window) return false;
    webkit_web_view_reload(window->web_view());
    return true;
}

bool GtkPlatform::load_url_impl(std::string_view label, std::string_view url) {
    BrowserWindow* window = find_window(label);
    if (!window) return false;
    webkit_web_view_load_uri(window->web_view(), std::string(url).c_str());
    return true;
}

std::shared_ptr<NotificationPoster> GtkPlatform::notification_poster_impl() {
    std::call_once(m_poster_once, [this] { m_poster = make_dbus_notification_poster(); });
    return m_poster;
}

void GtkPlatform::on_startup(GApplication* app, gpointer self_pointer) {
    auto* self = static_cast<GtkPlatform*>(self_pointer);
    self->m_started = true;
    // The application lives until the core ends it, not until its last window goes: the
    // core runs the close sequence itself.
    g_application_hold(app);
    self->apply_menu();
}

void GtkPlatform::on_activate(GApplication*, gpointer self_pointer) {
    auto* self = static_cast<GtkPlatform*>(self_pointer);
    if (!self->m_events) return;
    if (!self->m_ready) {
        self->m_ready = true;
        self->m_events->on_ready();
        return;
    }
    // A later activation is another launch reaching this instance. Its answer has nowhere
    // to go on this platform; the window is neither shown nor restored.
    (void)self->m_events->on_reopen(self->has_visible_window());
}

}  // namespace zenak::platform::gtk

namespace zenak::platform {

Result<std::unique_ptr<Platform>> create_platform(const PlatformOptions& options) {
    if (!g_application_id_is_valid(options.identifier.c_str())) {
        return Error("`" + options.identifier + "` is not a valid application identifier");
    }
    if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display (is DISPLAY set?)");
    std::filesystem::path extensions = ZENAK_TRY(gtk::web_extension_folder());
    g_set_application_name(options.display_name.c_str());
    return std::unique_ptr<Platform>(new gtk::GtkPlatform(options, std::move(extensions)));
}

}  // namespace zenak::platform
