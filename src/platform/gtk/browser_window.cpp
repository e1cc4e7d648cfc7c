/*
 * Builds one GTK window around one WebKit web view and passes what happens to them to the
 * platform's event receiver, under the window's label. Creation runs in stages, each using what
 * the earlier ones made, and the first failure ends it. The signal handlers are static functions
 * that get the object as a raw pointer, and a back pointer stored on both widgets leads from them
 * to the object; the destructor cuts these ties. Once the signals are connected, the window's end
 * comes through "destroy", whose handler has the platform delete the object.
 */
#include "platform/gtk/browser_window.h"

#include <gdk/gdkx.h>

#include <utility>

#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/web_context.h"
#include "shell/desktop_theme.h"

namespace zenak::platform::gtk {

namespace {

// Names the back pointer to the BrowserWindow that is stored on the web view and on the window.
constexpr const char* k_owner_key = "zenak-browser-window";

// The menu bar that GtkApplicationWindow shows above its content takes part of the window's
// height; the content area (the web view) is what the settings size. Measure the bar the
// window will show so that the window can be made that much taller.
int menu_bar_height(GtkApplication* app) {
    // With no application, no menu, or a desktop shell that draws the bar itself, the window has
    // no bar of its own to make room for.
    GMenuModel* model = app ? gtk_application_get_menubar(app) : nullptr;
    if (!model) return 0;
    gboolean shell_shows_menubar = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-shell-shows-menubar", &shell_shows_menubar, nullptr);
    if (shell_shows_menubar) return 0;
    GtkWidget* probe = gtk_menu_bar_new_from_model(model);
    // A new widget's reference is floating. Sinking it makes the probe ours, so it stays valid
    // through gtk_widget_destroy() until the unref.
    g_object_ref_sink(probe);
    // Hidden items add nothing to a menu bar's height, so they are shown before measuring; the
    // probe has no parent window and never appears on screen.
    gtk_widget_show_all(probe);
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_height(probe, &minimum, &natural);
    gtk_widget_destroy(probe);
    g_object_unref(probe);
    return natural;
}

// The icon's size and pixels were checked by Platform::create_window().
GdkPixbuf* pixbuf_from_icon(const Icon& icon) {
    // g_bytes_new() copies the pixels, so the pixbuf does not depend on the icon's own storage.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // Rows are packed at four bytes a pixel: an icon 32 pixels wide has rows of 128 bytes. The
    // pixbuf keeps its own reference to the bytes, so ours can be dropped below.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

BrowserWindow::BrowserWindow(GtkPlatform& platform, WebContext& context, const WindowSettings& window,
                             const WebViewSettings& web_view)
    : m_platform(platform),
      m_context(context),
      m_label(window.label),
      m_window_settings(window),
      m_web_view_settings(web_view) {
    for (const auto& scheme : web_view.schemes) m_scheme_handlers.emplace(scheme.name, scheme.handler);
}

Result<std::unique_ptr<BrowserWindow>> BrowserWindow::create(GtkPlatform& platform, WebContext& context,
                                                             const WindowSettings& window,
                                                             const WebViewSettings& web_view) {
    // Whatever can fail is in build(), not in the constructor. If it fails, the unique_ptr
    // destroys a half-built object, which is why the destructor tests its members before using
    // them.
    std::unique_ptr<BrowserWindow> created(new BrowserWindow(platform, context, window, web_view));
    ZENAK_TRY_VOID(created->build());
    return created;
}

// The order is fixed by what each step uses: the web view is constructed with the content manager,
// the window takes the web view as its child, and the signals need both. The address is loaded
// last, when the handlers are in place.
Result<void> BrowserWindow::build() {
    ZENAK_TRY_VOID(read_extra_trust());
    ZENAK_TRY_VOID(set_up_content());
    ZENAK_TRY_VOID(create_web_view());
    ZENAK_TRY_VOID(create_window());
    connect_window_signals();
    connect_web_view_signals();
    show();
    // A plain GET of the address, no extra headers.
    webkit_web_view_load_uri(m_web_view.get(), m_web_view_settings.url.c_str());
    return success();
}

// Runs before any widget is made, so an unreadable certificate ends creation with nothing on the
// screen. Without extra trust, m_extra_ca stays unset.
Result<void> BrowserWindow::read_extra_trust() {
    const WebViewSettings& settings = m_web_view_settings;
    if (!settings.extra_trust) return success();
    GError* error = nullptr;
    // The -1 tells GLib that the text ends at its terminating NUL.
    GTlsCertificate* ca = g_tls_certificate_new_from_pem(settings.extra_trust->ca_pem.c_str(), -1, &error);
    if (!ca) {
        // The message belongs to the error object, so it is copied into the text before the error
        // is freed.
        std::string text = std::string("the extra trusted certificate cannot be read: ") + error->message;
        g_error_free(error);
        return Error(std::move(text));
    }
    m_extra_ca = GObjectPtr<GTlsCertificate>::adopt(ca);
    return success();
}

// Scripts live on the web view's own content manager; the schemes on the web context.
Result<void> BrowserWindow::set_up_content() {
    const WebViewSettings& settings = m_web_view_settings;
    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    for (const auto& start_script : settings.document_start_scripts) {
        // WebKit's patterns name a scheme and a host and match any port.
        auto pattern = [](const std::optional<ScriptSite>& site) {
            return site ? std::optional<std::string>(site->scheme + "://" + site->host + "/*") : std::nullopt;
        };
        const std::optional<std::string> allowed = pattern(start_script.only_on);
        const std::optional<std::string> blocked = pattern(start_script.except_on);
        // WebKit takes null-terminated arrays of C strings. These point into `allowed` and
        // `blocked`, which must therefore live until the script is created. Without a pattern,
        // null is passed in place of the array and that side restricts nothing.
        const gchar* allow_list[] = {allowed ? allowed->c_str() : nullptr, nullptr};
        const gchar* block_list[] = {blocked ? blocked->c_str() : nullptr, nullptr};
        WebKitUserScript* script =
            webkit_user_script_new(start_script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed ? allow_list : nullptr,
                                   blocked ? block_list : nullptr);
        webkit_user_content_manager_add_script(m_content.get(), script);
        // The content manager holds its own reference to the script.
        webkit_user_script_unref(script);
    }
    // The message road is the web-process extension's `window.ipc` (connect_web_view_signals()),
    // never a script message handler: a handler's messages name no frame, so any frame that
    // learnt a key could post as the web view's page.
    if (!settings.message_handler_name.empty() && settings.message_handler_name != k_message_road) {
        return Error("the message road is window." + std::string(k_message_road) + " on this platform, not window." +
                     settings.message_handler_name);
    }
    ZENAK_TRY_VOID(add_file_input_note_script());
    // The first address may itself use one of these schemes, so they are registered before build()
    // loads it.
    for (const auto& scheme : settings.schemes) m_context.register_scheme(scheme);
    return success();
}

Result<void> BrowserWindow::create_web_view() {
    const WebViewSettings& settings = m_web_view_settings;
    WebKitSettings* web_settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(web_settings, settings.javascript_enabled);
    webkit_settings_set_media_playback_requires_user_gesture(web_settings, settings.media_requires_user_gesture);
    webkit_settings_set_enable_developer_extras(web_settings, settings.developer_tools);
    webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, settings.back_forward_gestures);
    webkit_settings_set_enable_tabs_to_links(web_settings, settings.tab_focuses_links);
    // This and the next setting are the same for every window: a page's script cannot open windows
    // without a user action, and media capture is available to it.
    webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
    webkit_settings_set_enable_media_stream(web_settings, TRUE);

    // The web context and the content manager can be given only at construction, hence
    // g_object_new() with properties and no setters afterwards.
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager",
                                m_content.get(), "settings", web_settings, nullptr));
    g_object_unref(web_settings);
    if (!view) return Error("the web view cannot be created");
    // The floating reference is sunk so that m_web_view owns one of its own; the web view then
    // stays valid even after the window that contains it is destroyed.
    m_web_view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
    g_object_set_data(G_OBJECT(view), k_owner_key, this);
    return success();
}

// The window around the web view, not shown yet.
Result<void> BrowserWindow::create_window() {
    const WindowSettings& window_settings = m_window_settings;
    GtkWidget* view = GTK_WIDGET(m_web_view.get());
    GtkWidget* window = gtk_application_window_new(m_platform.application());
    if (!window) return Error("the window cannot be created");
    // GTK owns the first reference to a top-level window and drops it when the window is
    // destroyed. The one taken here keeps the pointer usable until the destructor has disconnected
    // its handlers.
    m_window = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(window));
    g_object_set_data(G_OBJECT(window), k_owner_key, this);

    gtk_window_set_title(GTK_WINDOW(window), window_settings.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), window_settings.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), window_settings.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window), window_settings.closable);
    gtk_window_set_keep_above(GTK_WINDOW(window), window_settings.always_on_top);
    if (window_settings.icon) {
        // If no pixbuf can be made, the window simply keeps its default icon. The window takes its
        // own reference, so ours is released.
        if (GdkPixbuf* icon = pixbuf_from_icon(*window_settings.icon)) {
            gtk_window_set_icon(GTK_WINDOW(window), icon);
            g_object_unref(icon);
        }
    }

    // The content area is the web view: its size request is the minimum inner size, and the
    // window's default size is the inner size plus the menu bar shown above it.
    const int bar = menu_bar_height(gtk_window_get_application(GTK_WINDOW(window)));
    if (window_settings.min_inner_size) {
        // No bar height is added here: the request is on the web view, and GTK adds the bar to the
        // window's own minimum.
        gtk_widget_set_size_request(view, window_settings.min_inner_size->width,
                                    window_settings.min_inner_size->height);
    }
    if (window_settings.max_inner_size) {
        // The flag names the maximum as the one valid field, so the zeros in the others are
        // ignored. For an inner maximum of 800 by 600 and a bar of 26, the window may grow to 800
        // by 626.
        GdkGeometry hints{};
        hints.max_width = window_settings.max_inner_size->width;
        hints.max_height = window_settings.max_inner_size->height + bar;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MAX_SIZE);
    }
    gtk_window_set_default_size(GTK_WINDOW(window), window_settings.inner_size.width,
                                window_settings.inner_size.height + bar);
    if (window_settings.position) {
        // This is a request that the window manager is free to ignore.
        gtk_window_move(GTK_WINDOW(window), window_settings.position->x, window_settings.position->y);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    return success();
}

void BrowserWindow::show() {
    const WindowSettings& window_settings = m_window_settings;
    GtkWidget* view = GTK_WIDGET(m_web_view.get());
    GtkWindow* window = m_window.get();
    // Both states are asked for before the window is shown, so that it first appears in them
    // instead of changing afterwards.
    if (window_settings.maximized) gtk_window_maximize(window);
    if (window_settings.fullscreen) gtk_window_fullscreen(window);
    // Done for a hidden window too, so that showing the window later is enough to display the
    // page.
    gtk_widget_show(view);
    if (window_settings.visible) {
        if (window_settings.focus) {
            gtk_window_present(window);
        } else {
            // Otherwise the window would ask for the keyboard focus as it appears.
            gtk_window_set_focus_on_map(window, FALSE);
            gtk_widget_show(GTK_WIDGET(window));
        }
    }
    // Chooses the focused widget inside the window and does not activate the window, so a start
    // without focus stays that way.
    gtk_widget_grab_focus(view);
}

// Other references can keep the widgets alive longer than this object, so the handlers and back
// pointers that lead to it are removed here.
BrowserWindow::~BrowserWindow() {
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window.get(), this);
        g_object_set_data(G_OBJECT(m_window.get()), k_owner_key, nullptr);
    }
    if (m_web_view) {
        g_signal_handlers_disconnect_by_data(m_web_view.get(), this);
        g_object_set_data(G_OBJECT(m_web_view.get()), k_owner_key, nullptr);
    }
    if (m_content) g_signal_handlers_disconnect_by_data(m_content.get(), this);
    // The settings object is shared by the whole application and outlives the window; a handler
    // left on it would run on a deleted object at the next theme change.
    if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
}

// Returns null for a web view without a back pointer as well, which includes one whose
// BrowserWindow has been deleted.
BrowserWindow* BrowserWindow::from_web_view(WebKitWebView* web_view) {
    if (!web_view) return nullptr;
    return static_cast<BrowserWindow*>(g_object_get_data(G_OBJECT(web_view), k_owner_key));
}

BrowserWindow* BrowserWindow::from_window(GtkWindow* window) {
    if (!window) return nullptr;
    return static_cast<BrowserWindow*>(g_object_get_data(G_OBJECT(window), k_owner_key));
}

// A minimized window still counts as a visible widget, so the state of the GDK window is consulted
// too. Before the window is realized there is no GDK window, and the answer is false.
bool BrowserWindow::is_visible() const {
    if (!m_window || m_destroyed || !gtk_widget_get_visible(GTK_WIDGET(m_window.get()))) return false;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window.get()));
    if (!gdk_window) return false;
    return (gdk_window_get_state(gdk_window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
}

void BrowserWindow::destroy() {
    if (m_destroyed) return;
    // Set before the call below, because that call emits "destroy" and on_destroy() has this
    // object deleted: no member may be touched after it. The flag also turns a nested call into a
    // no-op.
    m_destroyed = true;
    gtk_widget_destroy(GTK_WIDGET(m_window.get()));
}

// The length is passed because a string_view need not end in NUL. There is no callback, so neither
// the script's result nor its error comes back to the caller.
void BrowserWindow::evaluate(std::string_view script) {
    webkit_web_view_evaluate_javascript(m_web_view.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

// Takes the same way as the window's close button: it leads to on_delete(), so the core is asked
// and the window stays until destroy() is called.
void BrowserWindow::close_request() { gtk_window_close(m_window.get()); }

void BrowserWindow::toggle_fullscreen() {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window.get()));
    // Read from the GDK window, so a change made through the window manager counts as well. Before
    // the window is realized it is taken as not fullscreen, and the call asks for fullscreen.
    const bool fullscreen = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN);
    if (fullscreen) {
        gtk_window_unfullscreen(m_window.get());
    } else {
        gtk_window_fullscreen(m_window.get());
    }
}

void BrowserWindow::minimize() { gtk_window_iconify(m_window.get()); }

void BrowserWindow::toggle_maximize() {
    if (gtk_window_is_maximized(m_window.get())) {
        gtk_window_unmaximize(m_window.get());
    } else {
        gtk_window_maximize(m_window.get());
    }
}

void BrowserWindow::edit(EditCommand command) {
    // A command without a case of its own falls back to copying, which leaves the page's content
    // as it is.
    const char* name = WEBKIT_EDITING_COMMAND_COPY;
    switch (command) {
        case EditCommand::Undo: name = WEBKIT_EDITING_COMMAND_UNDO; break;
        case EditCommand::Redo: name = WEBKIT_EDITING_COMMAND_REDO; break;
        case EditCommand::Cut: name = WEBKIT_EDITING_COMMAND_CUT; break;
        case EditCommand::Copy: name = WEBKIT_EDITING_COMMAND_COPY; break;
        case EditCommand::Paste: name = WEBKIT_EDITING_COMMAND_PASTE; break;
        case EditCommand::SelectAll: name = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    }
    webkit_web_view_execute_editing_command(m_web_view.get(), name);
}

// ---- Window signals ----

void BrowserWindow::connect_window_signals() {
    GObject* window = G_OBJECT(m_window.get());
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
    // The new content size is known once the web view has its allocation, after the configure
    // notice that announced it.
    g_signal_connect(m_web_view.get(), "size-allocate", G_CALLBACK(on_web_view_allocated), this);
    GtkSettings* settings = gtk_settings_get_default();
    // The theme is worked out from two settings together, so a change of either must reach the
    // same handler.
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_setting), this);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key_press), this);
}

gboolean BrowserWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    // The window never closes by itself: the core decides, and destroys it if it goes.
    if (PlatformEvents* events = self->m_platform.events()) events->on_close_requested(self->m_label);
    // TRUE stops GTK's default handling, which would destroy the window. With no event receiver
    // set, the request is dropped and the window stays open.
    return TRUE;
}

void BrowserWindow::on_destroy(GtkWidget*, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    // Needed for a destruction that did not begin in destroy().
    self->m_destroyed = true;
    // A copy, because m_label goes away with the object during the next call, while that call
    // still holds the reference it was given.
    const std::string label = self->m_label;
    self->m_platform.window_destroyed(label);  // deletes self
}

// While the platform has no event receiver, events are dropped, not kept for later.
void BrowserWindow::report(const WindowEvent& event) {
    if (PlatformEvents* events = m_platform.events()) events->on_window_event(m_label, event);
}

void BrowserWindow::report(const WebViewEvent& event) {
    if (PlatformEvents* events = m_platform.events()) events->on_web_view_event(m_label, event);
}

gboolean BrowserWindow::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    const int scale = gtk_widget_get_scale_factor(widget);
    // GTK counts in logical pixels and the event in physical ones: 100, 50 at scale 2 is sent as
    // 200, 100. The 1.0 and Light are fillers, not measurements. A configure notice also comes
    // when just the size changed, so the same position may be sent again.
    WindowEvent moved{WindowEventKind::Moved, Position{event->x * scale, event->y * scale}, {}, 1.0, Theme::Light};
    self->report(moved);
    // FALSE lets GTK's own handler run, which needs the notice to lay out the window.
    return FALSE;
}

// The allocation is the web view's alone, so the menu bar is not counted: 640 by 480 at scale 2 is
// sent as 1280 by 960. A new allocation may have the old size, so equal sizes can follow each
// other.
void BrowserWindow::on_web_view_allocated(GtkWidget* widget, GdkRectangle* allocation, gpointer self_pointer) {
    const int scale = gtk_widget_get_scale_factor(widget);
    static_cast<BrowserWindow*>(self_pointer)
        ->report(WindowEvent{WindowEventKind::Resized,
                             {},
                             Size{allocation->width * scale, allocation->height * scale},
                             1.0,
                             Theme::Light});
}

void BrowserWindow::on_theme_setting(GObject* settings, GParamSpec*, gpointer self_pointer) {
    gboolean prefers_dark = FALSE;
    gchar* theme_name = nullptr;
    // The name is a copy that has to be freed here, once the theme has been worked out from it. A
    // null name is treated as an empty one.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefers_dark, "gtk-theme-name", &theme_name, nullptr);
    const Theme theme = shell::theme_of_settings(prefers_dark, theme_name ? theme_name : "");
    g_free(theme_name);
    static_cast<BrowserWindow*>(self_pointer)->report(WindowEvent{WindowEventKind::ThemeChanged, {}, {}, 1.0, theme});
}

gboolean BrowserWindow::on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    // A focus change carries no time; the server's clock, read now, is on the clock of the
    // button events, so a press can be told to come from before the activation.
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    // The server time exists only under X11. On another display system the test fails and
    // m_activated_at keeps its earlier value.
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) self->m_activated_at = gdk_x11_get_server_time(gdk_window);
    self->report(WindowEvent{WindowEventKind::Focused, {}, {}, 1.0, Theme::Light});
    // GTK's own focus handling must still run, both here and on focus out.
    return FALSE;
}

gboolean BrowserWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self_pointer) {
    static_cast<BrowserWindow*>(self_pointer)->report(WindowEvent{WindowEventKind::Blurred, {}, {}, 1.0, Theme::Light});
    return FALSE;
}

void BrowserWindow::on_scale_factor(GObject* object, GParamSpec*, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(self->m_web_view.get()), &allocation);
    // The size is sent along because the physical size changes with the scale even when the
    // allocation does not: 800 by 600 becomes 1600 by 1200 when the scale goes from 1 to 2.
    self->report(WindowEvent{WindowEventKind::ScaleChanged,
                             {},
                             Size{allocation.width * scale, allocation.height * scale},
                             static_cast<double>(scale),
                             Theme::Light});
}

}  // namespace zenak::platform::gtk
