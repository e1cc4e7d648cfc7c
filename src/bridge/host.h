// What the bridge needs from the platform. One implementation per backend (GTK/WebKitGTK,
// later AppKit/WKWebView), and a headless fake in the unit tests.
//
// The bridge never touches native objects itself: it asks the host to run scripts and to
// hop onto the main thread. Who made a call is not asked here: each web view's roads hand
// the bridge its identity (WebViewIdentity) with every call. Every method except `post` is called by the bridge on the
// main thread only, and the host may assume so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace zenak {

class BridgeHost {
public:
    virtual ~BridgeHost() = default;

    // Queues `task` to run once on the main thread, after the caller returns. The one way in
    // from another thread: thread-safe, never blocks on the main thread. Returns false when
    // the event loop no longer runs; `task` is then destroyed without having run.
    virtual bool post(std::function<void()> task) = 0;

    // Evaluates `script` in the main frame of the web view labelled `webview_label` and ignores
    // its completion value. Fails when no such web view exists (any text will do; the bridge
    // treats every failure alike). REQUIRES: main thread.
    virtual Result<void> evaluate_script(std::string_view webview_label, std::string script) = 0;

    // A number that changes each time the web view commits a new main-frame document (a
    // navigation, a reload, a return through the session history), and stays the same for
    // as long as one document is shown; nothing when the web view is gone. Asked once per
    // call and once per reply or channel message. REQUIRES: main thread.
    virtual std::optional<std::uint64_t> current_document(std::string_view webview_label) const = 0;
};

}  // namespace zenak
