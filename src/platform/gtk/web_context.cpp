#include "platform/gtk/web_context.h"

#include "platform/gtk/browser_window.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/scheme_request.h"
#include "shell/web_view_policy.h"

namespace zenak::platform::gtk {

WebContext::WebContext(GtkPlatform& platform, const std::string& data_folder, const std::string& cache_folder,
                       bool in_memory, const std::string& web_extension_folder)
    : m_platform(platform) {
    GObjectPtr<WebKitWebsiteDataManager> manager;
    if (in_memory) {
        manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
    } else {
        manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
            "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr));
        // WebKit keeps cookies in memory unless told where to store them: without this a
        // signed-in page would be signed out by every restart and every update. They are the
        // page's credentials, so the folder that holds them is the user's alone.
        g_mkdir_with_parents(data_folder.c_str(), 0700);
        gchar* cookie_file = g_build_filename(data_folder.c_str(), k_cookie_file_name, nullptr);
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                     cookie_file, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        g_free(cookie_file);
    }
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    // Before any web content process starts: each loads the extension as it starts.
    webkit_web_context_set_web_extensions_directory(m_context.get(), web_extension_folder.c_str());
    g_signal_connect(m_context.get(), "download-started", G_CALLBACK(on_download_started), this);
}

WebContext::~WebContext() { g_signal_handlers_disconnect_by_data(m_context.get(), this); }

void WebContext::register_scheme(const CustomScheme& scheme) {
    if (!m_first_handlers.emplace(scheme.name, scheme.handler).second) return;
    const char* name = scheme.name.c_str();
    webkit_web_context_register_uri_scheme(m_context.get(), name, on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, name);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name);
    // WebKit then refuses a document of another scheme that navigates to, frames or loads one
    // of its URLs; the web view's own loads are not a document's.
    if (scheme.isolation == SchemeIsolation::own_documents_only) {
        webkit_security_manager_register_uri_scheme_as_display_isolated(security, name);
    }
}

void WebContext::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_pointer) {
    auto* self = static_cast<WebContext*>(self_pointer);
    if (BrowserWindow* window = BrowserWindow::from_web_view(webkit_uri_scheme_request_get_web_view(request))) {
        window->handle_scheme_request(request);
        return;
    }
    // A page still running in a web view whose window is being torn down: an answer (for the
    // bridge, "failed to acquire webview reference") lets the page fall back instead of
    // seeing a network error.
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    auto handler = self->m_first_handlers.find(scheme ? scheme : "");
    dispatch_scheme_request(self->m_platform, request, std::string(),
                            handler == self->m_first_handlers.end() ? nullptr : &handler->second);
}

void WebContext::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    // Whatever WebKit turned into a download (a link with a download attribute) is decided
    // here, before anything is written.
    if (shell::answer_download() == shell::PolicyAnswer::Ignore) webkit_download_cancel(download);
}

}  // namespace zenak::platform::gtk
