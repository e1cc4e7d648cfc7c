// The bridge's view of the platform: the platform boundary and the runtime's window
// registry, behind the bridge's host interface. Every window holds one web view with the
// window's own label.
#pragma once

#include "bridge/bridge.h"
#include "bridge/host.h"
#include "platform/web_view.h"
#include "shell/app_runtime.h"

namespace zenak {

class PlatformBridgeHost final : public BridgeHost {
public:
    explicit PlatformBridgeHost(shell::AppRuntime& runtime) : m_runtime(runtime) {}

    bool post(std::function<void()> task) override;
    Result<void> evaluate_script(std::string_view webview_label, std::string script) override;
    bool has_webview(std::string_view webview_label) const override;
    std::optional<std::string> window_label_of(std::string_view webview_label) const override;
    std::optional<std::string> webview_url(std::string_view webview_label) const override;
    std::uint64_t current_document(std::string_view webview_label) const override;

private:
    shell::AppRuntime& m_runtime;
};

// The web view's `ipc` scheme and `ipc` message handler, handed to `bridge`.
// REQUIRES: `bridge` outlives every web view created with these settings.
platform::CustomScheme ipc_scheme(Bridge& bridge);
platform::ScriptMessageHandler ipc_message_handler(Bridge& bridge);

}  // namespace zenak
