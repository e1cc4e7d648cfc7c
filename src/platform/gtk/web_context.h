// The one WebKitWebContext of the application: the persistent website data store, the
// custom URL schemes and the behaviours that WebKit attaches to the context rather than to a
// web view (downloads).
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"
#include "platform/web_view.h"

namespace zenak::platform::gtk {

class GtkPlatform;

// The cookie database's name in the website data folder.
inline constexpr const char* k_cookie_file_name = "cookies.sqlite";

class WebContext {
public:
    // Website data persists in `data_folder` (made, the user's alone, when missing) and its
    // caches in `cache_folder`, unless `in_memory`. Its web content processes load the
    // extension in `web_extension_folder`, which gives every frame the message road.
    WebContext(GtkPlatform& platform, const std::string& data_folder, const std::string& cache_folder, bool in_memory,
               const std::string& web_extension_folder);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    WebKitWebContext* get() const { return m_context.get(); }

    // Registers `scheme` with the context (once per name) as secure and CORS-enabled.
    // Requests are dispatched to the handler of the web view that made them; a request whose
    // web view is no longer one of ours goes to the first handler registered for the scheme,
    // with no web view label, so the core answers it as for a web view that is gone.
    void register_scheme(const CustomScheme& scheme);

private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);

    GtkPlatform& m_platform;
    GObjectPtr<WebKitWebContext> m_context;
    std::map<std::string, SchemeHandler, std::less<>> m_first_handlers;
};

}  // namespace zenak::platform::gtk
