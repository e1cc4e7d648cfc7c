// One top-level window holding one WebKitWebView that fills it. Both carry one label.
// Lives on the main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"
#include "shell/web_view_policy.h"
#include "support/result.h"

namespace zenak::platform::gtk {

class GtkPlatform;
class WebContext;

// The name the page's message road has on this platform: the web-process extension defines
// `window.ipc` in every frame.
inline constexpr const char* k_message_road = "ipc";

class BrowserWindow {
public:
    // Creates, shows and focuses the window as `window` says, and starts loading the page.
    static Result<std::unique_ptr<BrowserWindow>> create(GtkPlatform& platform, WebContext& context,
                                                         const WindowSettings& window, const WebViewSettings& web_view);
    // Disconnects every handler. Does not destroy the GtkWindow (see destroy()).
    ~BrowserWindow();
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    // The BrowserWindow that owns `web_view`, or null.
    static BrowserWindow* from_web_view(WebKitWebView* web_view);
    static BrowserWindow* from_window(GtkWindow* window);

    const std::string& label() const { return m_label; }
    GtkWindow* gtk_window() const { return m_window.get(); }
    WebKitWebView* web_view() const { return m_web_view.get(); }
    bool is_visible() const;

    // Destroys the GtkWindow; GtkPlatform::window_destroyed() follows, which deletes this.
    void destroy();

    void evaluate(std::string_view script);
    void handle_scheme_request(WebKitURISchemeRequest* request);

    // Standard menu actions aimed at this window.
    void close_request();  // like the title-bar close button
    void toggle_fullscreen();
    void minimize();
    void toggle_maximize();
    void edit(EditCommand command);

private:
    BrowserWindow(GtkPlatform& platform, WebContext& context, const WindowSettings& window,
                  const WebViewSettings& web_view);
    // Everything the constructor leaves to be done, in this order, then the first load.
    Result<void> build();
    Result<void> read_extra_trust();
    Result<void> set_up_content();
    Result<void> create_web_view();
    Result<void> create_window();
    void connect_window_signals();
    void connect_web_view_signals();
    void show();

    // Window signals
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
    static void on_web_view_allocated(GtkWidget* web_view, GdkRectangle* allocation, gpointer self);
    static void on_theme_setting(GObject* settings, GParamSpec*, gpointer self);
    static gboolean on_window_key_press(GtkWidget*, GdkEventKey* event, gpointer self);

    // Web view signals (web_view_behaviour.cpp)
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* failing_uri, GTlsCertificate* certificate,
                                                   GTlsCertificateFlags errors, gpointer self);
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri, GError* error,
                                   gpointer self);
    bool vouched_for_by_extra_trust(const char* uri, GTlsCertificate* certificate) const;
    void apply(shell::DragStep step, GtkWidget* widget, GdkDragContext* context, guint time);
    bool is_home(const char* uri) const;
    void report_load_failure(const char* uri, LoadFailure failure);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    static void on_file_input_note(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self);
    static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static void on_drag_leave(GtkWidget*, GdkDragContext* context, guint time, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
    static void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                      guint info, guint time, gpointer self);

    Result<void> add_file_input_note_script();
    void report(const WebViewEvent& event);
    void report(const WindowEvent& event);
    bool handle_history_button(GdkEventButton* event);
    // Takes the press that activates an inactive window, and its release, away from the page.
    bool take_first_click(GdkEventButton* event);

    GtkPlatform& m_platform;
    WebContext& m_context;
    std::string m_label;
    WindowSettings m_window_settings;
    WebViewSettings m_web_view_settings;
    GObjectPtr<GtkWindow> m_window;
    GObjectPtr<WebKitWebView> m_web_view;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<GTlsCertificate> m_extra_ca;
    std::map<std::string, SchemeHandler, std::less<>> m_scheme_handlers;
    bool m_destroyed = false;

    // What the shell's page script said of the file input activated last; taken by the next
    // file chooser.
    std::optional<shell::FileChooserMode> m_file_input_note;

    // X server time at which the window last became active; none off X11.
    std::optional<guint32> m_activated_at;
    // The button whose press only activated the window, until its release.
    std::optional<guint> m_activating_button;

    // The back and forward buttons' protocol (held buttons, clicks in a row).
    shell::HistoryButtons m_history_buttons;

    // The drag over the web view; the sequence is the core's.
    shell::DragSequence m_drag;

    // Page-first shortcuts: a key event handed to the web view before the menu's accelerators
    // is remembered, so that it is told apart when WebKit hands it back unhandled.
    shell::PageFirstShortcuts m_page_first;
};

}  // namespace zenak::platform::gtk
