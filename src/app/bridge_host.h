// The bridge's view of the platform: the platform boundary and the runtime's window
// registry, behind the bridge's host interface; and each web view's two roads into the
// bridge. Every window holds one web view with the window's own label.
#pragma once

#include <functional>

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
    std::optional<std::uint64_t> current_document(std::string_view webview_label) const override;

private:
    shell::AppRuntime& m_runtime;
};

// The `ipc` scheme and `ipc` message handler of the web view `identity`, handed to `bridge`
// with that identity. A call the platform names another web view for (one it could not trace,
// while a window is torn down) goes to the bridge as from a web view that is gone.
// `on_call`, when given, runs on the main thread as each call arrives, before the bridge has it.
// REQUIRES: `bridge` and what `on_call` uses outlive every web view created with these settings.
platform::CustomScheme ipc_scheme(Bridge& bridge, WebViewIdentity identity, std::function<void()> on_call = {});
platform::ScriptMessageHandler ipc_message_handler(Bridge& bridge, WebViewIdentity identity,
                                                   std::function<void()> on_call = {});

}  // namespace zenak
