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

bool PlatformBridgeHost::has_webview(std::string_view webview_label) const {
    return m_runtime.has_window(webview_label);
}

std::optional<std::string> PlatformBridgeHost::window_label_of(std::string_view webview_label) const {
    if (!m_runtime.has_window(webview_label)) return std::nullopt;
    return std::string(webview_label);
}

std::optional<std::string> PlatformBridgeHost::webview_url(std::string_view webview_label) const {
    if (!m_runtime.has_window(webview_label)) return std::nullopt;
    return m_runtime.platform().current_url(webview_label);
}

std::uint64_t PlatformBridgeHost::current_document(std::string_view webview_label) const {
    return m_runtime.document_of(webview_label);
}

platform::CustomScheme ipc_scheme(Bridge& bridge) {
    return platform::CustomScheme{"ipc", [&bridge](SchemeRequest request, SchemeResponder respond) {
                                      const std::string label = request.web_view_label;
                                      bridge.handle_scheme_request(label, std::move(request), std::move(respond));
                                  }};
}

platform::ScriptMessageHandler ipc_message_handler(Bridge& bridge) {
    return [&bridge](platform::ScriptMessage message) {
        bridge.handle_script_message(message.web_view_label, message.body, message.origin_url);
    };
}

}  // namespace zenak
