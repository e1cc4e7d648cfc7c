#include "app/application.h"

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/asset_lookup.h"
#include "app/config_context.h"
#include "app/config_thread.h"
#include "app/main_window.h"
#include "shell/app_runtime.h"
#include "shell/menu.h"

namespace zenak {

namespace {

constexpr int k_fatal_status = 101;

int fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    return k_fatal_status;
}

int failed_to_run(const std::string& error) { return fatal("error while running application: " + error); }

// The application's own scheme: every request is answered from the embedded assets.
platform::CustomScheme app_scheme(const ConfigContext& context, std::string window_url) {
    return platform::CustomScheme{
        "shell",
        [&context, window_url = std::move(window_url)](platform::SchemeRequest request, platform::SchemeResponder respond) {
            AssetResponse asset = lookup_asset(context.assets, request.url, window_url);
            platform::SchemeResponse response;
            response.status = asset.status;
            for (auto& [name, value] : asset.headers) response.headers.push_back({std::move(name), std::move(value)});
            response.body.assign(asset.body.begin(), asset.body.end());
            respond(std::move(response));
        }};
}

// Creates every window whose configuration asks for it, in configuration order.
Result<void> create_windows(shell::AppRuntime& runtime, const ConfigContext& context) {
    for (const WindowConfig& config : context.config.app.windows) {
        if (!config.create) continue;
        WindowPlan plan = plan_window(config, context, runtime.platform().primary_work_area());
        plan.web_view.schemes.push_back(app_scheme(context, config.url.url.href()));
        ZENAK_TRY_VOID(runtime.create_window(plan.window, plan.web_view));
    }
    return success();
}

}  // namespace

int run_application(PlatformFactory make_platform) {
    // The configuration context is built on a thread of its own with a large stack while
    // this thread waits; it is handed over only once that thread has ended.
    auto built = run_with_large_stack<ConfigContext>("config-context", [] {
        auto made = make_config_context();
        if (!made.ok()) throw std::runtime_error(made.error().text());
        return std::move(made).value();
    });
    if (!built.value) {
        if (built.failure == TaskFailure::ThreadNotCreated) return fatal(built.text);
        std::fprintf(stderr, "%s\n", built.text.c_str());
        return fatal("the generated application context panicked during creation");
    }
    const ConfigContext context = std::move(*built.value);
    const Identity& identity = context.config.identity;

    auto created = make_platform(platform::PlatformOptions{identity.identifier, identity.product_name});
    if (!created.ok()) return failed_to_run(created.error().text());
    std::unique_ptr<platform::Platform> platform = std::move(created).value();

    // The menu bar exists before any window.
    const shell::Menu menu = shell::default_menu(
        identity.product_name, shell::AboutMetadata{context.package_info.name, identity.version, std::nullopt});
    if (auto installed = platform->install_menu(menu); !installed.ok()) return failed_to_run(installed.error().text());

    shell::AppRuntime runtime(*platform);
    runtime.set_setup([&context](shell::AppRuntime& app) -> Result<void> {
        ZENAK_TRY_VOID(create_windows(app, context));
        // The embedded assets need no preparation, and the setup hook does nothing.
        return success();
    });
    return runtime.run();
}

}  // namespace zenak
