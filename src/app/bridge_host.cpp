/*
 * Connects the bridge and the platform in both directions. Outward, the host object passes tasks
 * and scripts to the platform and answers document queries from the runtime's windows. Inward, the
 * two factories build the handlers through which a web view's calls arrive, each holding its own
 * copy of that view's identity.
 */
#include "app/bridge_host.h"

#include <utility>

namespace zenak {

bool PlatformBridgeHost::post(std::function<void()> task) { return m_runtime.platform().post(std::move(task)); }

Result<void> PlatformBridgeHost::evaluate_script(std::string_view webview_label, std::string script) {
    if (!m_runtime.platform().evaluate_script(webview_label, script)) {
        return Error("no web view labelled `" + std::string(webview_label) + "`");
    }
    return success();
}

std::optional<std::uint64_t> PlatformBridgeHost::current_document(std::string_view webview_label) const {
    // Checked first, so a label without a window gives nullopt and document_of is asked only about
    // windows that exist.
    if (!m_runtime.has_window(webview_label)) return std::nullopt;
    return m_runtime.document_of(webview_label);
}

namespace {

// The result points into the identity it was given, here the handler's captured copy, so it must
// not outlive that handler.
const WebViewIdentity* traced(const WebViewIdentity& identity, std::string_view web_view_label) {
    return web_view_label == identity.webview_label ? &identity : nullptr;
}

}  // namespace

platform::CustomScheme ipc_scheme(Bridge& bridge, WebViewIdentity identity, std::function<void()> on_call) {
    return platform::CustomScheme{"ipc", [&bridge, identity = std::move(identity), on_call = std::move(on_call)](
                                             SchemeRequest request, SchemeResponder respond) {
                                      if (on_call) on_call();
                                      // Taken before the request is moved away, since the label is
                                      // read from it.
                                      const WebViewIdentity* from = traced(identity, request.web_view_label);
                                      bridge.handle_scheme_request(from, std::move(request), std::move(respond));
                                  }};
}

platform::ScriptMessageHandler ipc_message_handler(Bridge& bridge, WebViewIdentity identity,
                                                   std::function<void()> on_call) {
    return [&bridge, identity = std::move(identity), on_call = std::move(on_call)](platform::ScriptMessage message) {
        if (on_call) on_call();
        bridge.handle_script_message(traced(identity, message.web_view_label), message.body, message.frame_origin,
                                     message.frame);
    };
}

}  // namespace zenak
