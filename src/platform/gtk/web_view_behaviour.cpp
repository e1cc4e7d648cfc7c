// The web view's answers to WebKit: navigation, new windows, dialogs, the file picker,
// permissions, the message road, extra mouse buttons, drags and content-process recovery. The decisions
// are the core's (shell/web_view_policy.h); this file only translates.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/gtk/browser_window.h"
#include "platform/gtk/frame_message.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/scheme_request.h"
#include "platform/gtk/web_context.h"
#include "shell/load_recovery.h"
#include "shell/web_view_policy.h"

namespace zenak::platform::gtk {

namespace {

std::string origin_of(const char* uri) {
    if (!uri) return {};
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
    if (!origin) return {};
    gchar* text = webkit_security_origin_to_string(origin);
    std::string out = text ? text : "";
    g_free(text);
    webkit_security_origin_unref(origin);
    return out;
}

std::string host_of(const char* uri) {
    if (!uri) return {};
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return {};
    const char* host = g_uri_get_host(parsed);
    std::string out = host ? host : "";
    g_uri_unref(parsed);
    return out;
}

}  // namespace

void BrowserWindow::connect_web_view_signals() {
    GObject* view = G_OBJECT(m_web_view.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view, "run-file-chooser", G_CALLBACK(on_run_file_chooser), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), this);
    if (m_web_view_settings.drag_drop_enabled) {
        g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
        g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
        g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
        g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    }
}

// ---- Navigation, new windows, downloads ----

gboolean BrowserWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    shell::PolicyAnswer answer = shell::PolicyAnswer::Use;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            // WebKitGTK does not tell here which actions become downloads (a link with a download
            // attribute): those reach the context's download-started, which answer_download() stops.
            answer = shell::answer_navigation(false);
            break;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: answer = shell::answer_new_window(); break;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
            const char* uri = webkit_uri_response_get_uri(response);
            const shell::ResponseFacts facts{
                uri ? uri : "", static_cast<int>(webkit_uri_response_get_status_code(response)),
                webkit_response_policy_decision_is_main_frame_main_resource(response_decision) != FALSE,
                webkit_response_policy_decision_is_mime_type_supported(response_decision) != FALSE};
            switch (shell::answer_response(facts, self->m_web_view_settings.home_origin)) {
                case shell::ResponseAnswer::Show: answer = shell::PolicyAnswer::Use; break;
                case shell::ResponseAnswer::Ignore: answer = shell::PolicyAnswer::Ignore; break;
                case shell::ResponseAnswer::ReportUnavailable:
                    self->report_load_failure(uri, LoadFailure{LoadFailureKind::Unavailable, facts.status, {}});
                    answer = shell::PolicyAnswer::Ignore;
                    break;
            }
            break;
        }
        default: return FALSE;
    }
    if (answer == shell::PolicyAnswer::Use) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* BrowserWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // answer_new_window() makes no web view: window.open returns null.
    (void)shell::answer_new_window();
    return nullptr;
}

// ---- Dialogs and permissions ----

gboolean BrowserWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    shell::ScriptDialogKind kind = shell::ScriptDialogKind::Alert;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
        case WEBKIT_SCRIPT_DIALOG_ALERT: kind = shell::ScriptDialogKind::Alert; break;
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: kind = shell::ScriptDialogKind::Confirm; break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT: kind = shell::ScriptDialogKind::Prompt; break;
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: kind = shell::ScriptDialogKind::BeforeUnloadConfirm; break;
    }
    const shell::ScriptDialogAnswer answer = shell::answer_script_dialog(kind);
    if (kind == shell::ScriptDialogKind::Confirm || kind == shell::ScriptDialogKind::BeforeUnloadConfirm) {
        webkit_script_dialog_confirm_set_confirmed(dialog, answer.confirmed);
    }
    if (kind == shell::ScriptDialogKind::Prompt && answer.prompt_text) {
        webkit_script_dialog_prompt_set_text(dialog, answer.prompt_text->c_str());
    }
    // Handled: nothing is shown.
    return TRUE;
}

gboolean BrowserWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                              gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        const std::string page_origin = origin_of(webkit_web_view_get_uri(view));
        if (shell::allow_media_capture(page_origin, self->m_web_view_settings.media_capture_origin)) {
            webkit_permission_request_allow(request);
        } else {
            webkit_permission_request_deny(request);
        }
        return TRUE;
    }
    // Anything else keeps WebKit's default answer, which is to deny.
    return FALSE;
}

// ---- File picker ----
//
// WebKitGTK's request says whether several files may be chosen and which types the input
// accepts, but not whether the input asks for directories (`webkitdirectory`). A script of
// the shell in every frame notes that as a file input is activated (clicked, by the user or
// by script, or its picker shown), right before WebKit asks for the chooser; both travel on
// the same connection from the web process, in that order. A page can post the same note:
// the most it gets is a folder dialog in place of a file dialog, which it could have asked
// for with the attribute anyway, and what it receives is still only what the user chose.

namespace {

constexpr const char* k_file_input_handler = "__SHELL_FILE_INPUT__";

// Runs at document start, before any script of the page, so the page cannot keep it from
// seeing activations (it can only spoil the notes about its own inputs).
constexpr const char* k_file_input_note_script = R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.__SHELL_FILE_INPUT__;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  function note(target) {
    if (target instanceof HTMLInputElement && target.type === "file") post(target.webkitdirectory ? "folder" : "files");
  }
  // Clicks by the pointer, by keys and on labels reach the window; an input that is not in
  // the document is activated through click() or showPicker() only.
  window.addEventListener("click", function (event) { note(event.target); }, true);
  function noteBefore(proto, name) {
    var original = proto[name];
    if (typeof original !== "function") return;
    proto[name] = function () { note(this); return original.apply(this, arguments); };
  }
  noteBefore(HTMLElement.prototype, "click");
  noteBefore(HTMLInputElement.prototype, "showPicker");
})();)JS";

struct PendingFileChooser {
    GObjectPtr<WebKitFileChooserRequest> request;
    bool answered = false;
};

void on_file_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingFileChooser*>(data);
    pending->answered = true;
    GSList* chosen =
        response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)) : nullptr;
    if (chosen) {
        std::vector<const gchar*> files;
        for (GSList* item = chosen; item; item = item->next) files.push_back(static_cast<const gchar*>(item->data));
        files.push_back(nullptr);
        webkit_file_chooser_request_select_files(pending->request.get(), files.data());
        g_slist_free_full(chosen, g_free);
    } else {
        // Cancelled, or confirmed with nothing: the input keeps what it had.
        webkit_file_chooser_request_cancel(pending->request.get());
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void release_file_chooser(gpointer data, GClosure*) {
    std::unique_ptr<PendingFileChooser> pending(static_cast<PendingFileChooser*>(data));
    // Destroyed without an answer (its window went): WebKit must still hear of it.
    if (!pending->answered) webkit_file_chooser_request_cancel(pending->request.get());
}

}  // namespace

Result<void> BrowserWindow::add_file_input_note_script() {
    if (!webkit_user_content_manager_register_script_message_handler(m_content.get(), k_file_input_handler)) {
        return Error(std::string("the script message handler \"") + k_file_input_handler + "\" cannot be registered");
    }
    const std::string signal = std::string("script-message-received::") + k_file_input_handler;
    g_signal_connect(m_content.get(), signal.c_str(), G_CALLBACK(on_file_input_note), this);
    WebKitUserScript* script = webkit_user_script_new(k_file_input_note_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content.get(), script);
    webkit_user_script_unref(script);
    return success();
}

void BrowserWindow::on_file_input_note(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                       gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    gchar* body = jsc_value_to_string(value);
    self->m_file_input_note = shell::file_input_note(body ? body : "");
    g_free(body);
}

gboolean BrowserWindow::on_run_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    const bool wants_directories =
        std::exchange(self->m_file_input_note, std::nullopt) == shell::FileChooserMode::Folder;
    GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request);
    const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
    const shell::FileChooserPlan plan = shell::plan_file_chooser(multiple, wants_directories, filter != nullptr);

    const bool folder = plan.mode == shell::FileChooserMode::Folder;
    const char* title = folder ? "Open Folder" : plan.select_multiple ? "Open Files" : "Open File";
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title, self->m_window.get(), folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, plan.select_multiple);
    if (plan.type_filter) {
        gtk_file_chooser_add_filter(chooser, filter);
        gtk_file_chooser_set_filter(chooser, filter);
    }
    // Answered when the user responds; the loop goes on meanwhile (no nested loop inside a
    // WebKit signal), and the dialog's modality keeps the window from taking input.
    auto* pending = new PendingFileChooser{GObjectPtr<WebKitFileChooserRequest>::retain(request)};
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_file_chooser_response), pending, release_file_chooser,
                          GConnectFlags(0));
    gtk_widget_show(dialog);
    return TRUE;
}

// ---- Loads, recovery and trust ----

void BrowserWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->report(WebViewEvent{WebViewEventKind::PageLoadStarted, uri ? uri : "", {}, {}});
    } else if (event == WEBKIT_LOAD_FINISHED) {
        self->report(WebViewEvent{WebViewEventKind::PageLoadFinished, uri ? uri : "", {}, {}});
    }
}

void BrowserWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                              gpointer self_pointer) {
    static_cast<BrowserWindow*>(self_pointer)->report(WebViewEvent{WebViewEventKind::WebProcessTerminated, {}, {}, {}});
}

gboolean BrowserWindow::on_load_failed_with_tls_errors(WebKitWebView* view, gchar* failing_uri,
                                                       GTlsCertificate* certificate, GTlsCertificateFlags,
                                                       gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    const bool vouched_for = self->vouched_for_by_extra_trust(failing_uri, certificate);
    switch (shell::answer_untrusted_certificate(vouched_for, self->is_home(failing_uri))) {
        case shell::UntrustedAnswer::TrustAndReload:
            webkit_web_context_allow_tls_certificate_for_host(self->m_context.get(), certificate,
                                                              host_of(failing_uri).c_str());
            webkit_web_view_load_uri(view, failing_uri);
            return TRUE;
        case shell::UntrustedAnswer::ReportUntrusted:
            self->report_load_failure(failing_uri, LoadFailure{LoadFailureKind::Untrusted, 0, {}});
            return TRUE;
        case shell::UntrustedAnswer::EngineErrorPage: break;
    }
    return FALSE;
}

bool BrowserWindow::vouched_for_by_extra_trust(const char* uri, GTlsCertificate* certificate) const {
    const auto& trust = m_web_view_settings.extra_trust;
    if (!trust || !m_extra_ca || !certificate || !uri) return false;
    if (!shell::extra_trust_covers(uri, *trust)) return false;
    GError* error = nullptr;
    GSocketConnectable* identity = g_network_address_parse_uri(uri, 443, &error);
    if (!identity) {
        g_clear_error(&error);
        return false;
    }
    const GTlsCertificateFlags problems = g_tls_certificate_verify(certificate, identity, m_extra_ca.get());
    g_object_unref(identity);
    return problems == 0;
}

gboolean BrowserWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                       gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    if (!error) return FALSE;
    shell::LoadError kind = shell::LoadError::Other;
    if (error->domain == WEBKIT_POLICY_ERROR) {
        kind = shell::LoadError::PolicyRefused;
    } else if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
        // Only the engine's own cancellation means that the load was stopped or replaced. A
        // connection that the network layer cancelled (G_IO_ERROR_CANCELLED, "Operation was
        // cancelled") is a failed load: left to the engine, it showed its error page under the
        // web terminal's address, which ended the retries.
        kind = shell::LoadError::Cancelled;
    } else if (error->domain == G_RESOLVER_ERROR) {
        kind = shell::LoadError::NameNotResolved;
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED)) {
        kind = shell::LoadError::ConnectionRefused;
    } else if (error->domain == G_TLS_ERROR) {
        kind = shell::LoadError::Tls;
    }
    const bool network = g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE;
    auto failure =
        shell::load_failure_to_report(self->is_home(failing_uri), kind, network, error->message ? error->message : "");
    if (!failure) return FALSE;
    self->report_load_failure(failing_uri, std::move(*failure));
    return TRUE;
}

bool BrowserWindow::is_home(const char* uri) const {
    return uri && shell::is_home_document(uri, m_web_view_settings.home_origin);
}

void BrowserWindow::report_load_failure(const char* uri, LoadFailure failure) {
    // Reported once WebKit is done with the failed load: a load the core starts from inside
    // WebKit's own handling would be cancelled again, and shown as an error page.
    m_platform.post(
        [platform = &m_platform, label = m_label, url = std::string(uri ? uri : ""), failure = std::move(failure)] {
            PlatformEvents* events = platform->events();
            if (events && platform->find_window(label)) events->on_page_load_failed(label, url, failure);
        });
}

// ---- Script messages and custom schemes ----

gboolean BrowserWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    const char* name = webkit_user_message_get_name(message);
    if (!name || std::strcmp(name, frame_message::k_name) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(frame_message::k_parameters_type))) {
        return TRUE;
    }
    if (self->m_web_view_settings.message_handler_name.empty() || !self->m_web_view_settings.on_message) return TRUE;
    const gchar* body = nullptr;
    const gchar* origin = nullptr;
    gboolean main_frame = FALSE;
    g_variant_get(parameters, "(&s&sb)", &body, &origin, &main_frame);
    // The origin is the posting frame's, as the extension read it from the engine at the time
    // of the call: never the web view's address, nor anything the message claims.
    self->m_web_view_settings.on_message(
        ScriptMessage{self->m_label, body, origin, main_frame ? PostingFrame::main_frame : PostingFrame::subframe});
    return TRUE;
}

void BrowserWindow::handle_scheme_request(WebKitURISchemeRequest* request) {
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    auto handler = m_scheme_handlers.find(scheme ? scheme : "");
    dispatch_scheme_request(m_platform, request, m_label,
                            handler == m_scheme_handlers.end() ? nullptr : &handler->second);
}

// ---- First click and extra mouse buttons ----

gboolean BrowserWindow::on_button(GtkWidget*, GdkEventButton* event, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    if (self->take_first_click(event)) return TRUE;
    return self->handle_history_button(event) ? TRUE : FALSE;
}

bool BrowserWindow::take_first_click(GdkEventButton* event) {
    if (event->type == GDK_BUTTON_RELEASE) {
        if (m_activating_button != event->button) return false;
        m_activating_button.reset();
        return true;
    }
    if (event->type != GDK_BUTTON_PRESS) return false;
    // A click-to-focus window manager activates the window before it lets the press through,
    // so the window may already be active here: the time tells the activating press apart.
    const shell::ButtonPress press{m_web_view_settings.accept_first_mouse,
                                   gtk_window_is_active(m_window.get()) != FALSE, m_activated_at, event->time};
    if (shell::answer_button_press(press) == shell::PressAnswer::Deliver) return false;
    m_activating_button = event->button;
    gtk_window_present_with_time(m_window.get(), event->time);
    return true;
}

namespace {

struct MouseUpContext {
    GtkPlatform* platform;
    std::string label;
    shell::HistoryButton button;
};

void on_mouse_up_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<MouseUpContext> context(static_cast<MouseUpContext*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        g_clear_error(&error);
        return;
    }
    const bool prevented = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
    BrowserWindow* window = context->platform->find_window(context->label);
    if (!window) return;
    const auto step = shell::history_step_after(shell::MousePhase::Up, context->button, prevented);
    if (!step) return;
    if (*step == shell::HistoryStep::Back) {
        webkit_web_view_go_back(window->web_view());
    } else {
        webkit_web_view_go_forward(window->web_view());
    }
}

}  // namespace

bool BrowserWindow::handle_history_button(GdkEventButton* event) {
    // X11 numbers the back and forward buttons 8 and 9.
    shell::HistoryButton button;
    if (event->button == 8) {
        button = shell::HistoryButton::Back;
    } else if (event->button == 9) {
        button = shell::HistoryButton::Forward;
    } else {
        return false;  // every other button goes to the web view
    }
    // The repeated-click events GDK adds after a press carry nothing new.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return true;

    const bool down = event->type == GDK_BUTTON_PRESS;
    int origin_x = 0;
    int origin_y = 0;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_web_view.get()))) {
        gdk_window_get_origin(gdk_window, &origin_x, &origin_y);
    }
    GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(m_web_view.get()));
    int double_click_time = 400;
    g_object_get(settings, "gtk-double-click-time", &double_click_time, nullptr);

    shell::SyntheticMouseEvent pressed;
    pressed.phase = down ? shell::MousePhase::Down : shell::MousePhase::Up;
    pressed.button = button;
    if (event->state & GDK_BUTTON1_MASK) pressed.buttons |= shell::k_buttons_primary;
    if (event->state & GDK_BUTTON3_MASK) pressed.buttons |= shell::k_buttons_secondary;
    if (event->state & GDK_BUTTON2_MASK) pressed.buttons |= shell::k_buttons_auxiliary;
    pressed.x = event->x;
    pressed.y = event->y;
    pressed.window_screen_x = origin_x;
    pressed.window_screen_y = origin_y;
    pressed.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    pressed.meta = (event->state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0;
    pressed.shift = (event->state & GDK_SHIFT_MASK) != 0;
    pressed.alt = (event->state & GDK_MOD1_MASK) != 0;
    const shell::SyntheticMouseEvent synthetic =
        m_history_buttons.on_button(pressed, event->time, static_cast<std::uint32_t>(std::max(double_click_time, 0)));
    const std::string script = shell::synthetic_mouse_event_script(synthetic);

    if (down) {
        evaluate(script);
    } else {
        auto* context = new MouseUpContext{&m_platform, m_label, button};
        webkit_web_view_evaluate_javascript(m_web_view.get(), script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, on_mouse_up_evaluated, context);
    }
    return true;
}

// ---- Drags ----
//
// The shell takes every drag over the web view: these handlers run before WebKit's own and
// stop the signal, so the page sees no HTML drag-and-drop events. The sequence (GTK has no
// drag-enter signal and sends a leave right before a drop) is shell::DragSequence's.

namespace {

GdkAtom uri_list_target(GtkWidget* widget, GdkDragContext* context) {
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(targets, 0);
    GdkAtom target = gtk_drag_dest_find_target(widget, context, targets);
    gtk_target_list_unref(targets);
    return target;
}

std::vector<std::string> paths_of(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris) return paths;
    for (gchar** uri = uris; *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_strfreev(uris);
    return paths;
}

struct DeferredLeave {
    GtkPlatform* platform;
    std::string label;
    std::uint64_t token;
};

}  // namespace

void BrowserWindow::apply(shell::DragStep step, GtkWidget* widget, GdkDragContext* context, guint time) {
    if (step.fetch_paths) gtk_drag_get_data(widget, context, uri_list_target(widget, context), time);
    if (step.report) report(*step.report);
    if (step.finish_drop) gtk_drag_finish(context, TRUE, FALSE, time);
}

gboolean BrowserWindow::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                       gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    const bool offers_paths = uri_list_target(widget, context) != GDK_NONE;
    self->apply(self->m_drag.on_motion(x, y, offers_paths), widget, context, time);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void BrowserWindow::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    g_signal_stop_emission_by_name(widget, "drag-leave");
    const std::optional<std::uint64_t> token = self->m_drag.on_leave();
    if (!token) return;
    auto* deferred = new DeferredLeave{&self->m_platform, self->m_label, *token};
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            std::unique_ptr<DeferredLeave> leave(static_cast<DeferredLeave*>(data));
            BrowserWindow* window = leave->platform->find_window(leave->label);
            if (!window) return G_SOURCE_REMOVE;
            shell::DragStep step = window->m_drag.on_leave_due(leave->token);
            if (step.report) window->report(*step.report);
            return G_SOURCE_REMOVE;
        },
        deferred, nullptr);
}

gboolean BrowserWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                     gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    const bool offers_paths = uri_list_target(widget, context) != GDK_NONE;
    self->apply(self->m_drag.on_drop(x, y, offers_paths), widget, context, time);
    return TRUE;
}

void BrowserWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                          GtkSelectionData* data, guint, guint time, gpointer self_pointer) {
    auto* self = static_cast<BrowserWindow*>(self_pointer);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    self->apply(self->m_drag.on_paths(paths_of(data)), widget, context, time);
}

}  // namespace zenak::platform::gtk
