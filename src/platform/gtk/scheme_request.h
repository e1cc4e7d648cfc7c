// Custom-scheme requests between WebKitGTK and the core: the request translated into a
// SchemeRequest, and the core's one-shot answer carried back to WebKit on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/web_view.h"

namespace zenak::platform::gtk {

class GtkPlatform;

// Hands `request` to `handler` as made by the web view labelled `web_view_label`. Without a
// handler the request ends as a network error. REQUIRES: main thread.
void dispatch_scheme_request(GtkPlatform& platform, WebKitURISchemeRequest* request, std::string web_view_label,
                             const SchemeHandler* handler);

}  // namespace zenak::platform::gtk
