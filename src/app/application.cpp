#include "app/application.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "app/asset_lookup.h"
#include "app/bridge_host.h"
#include "app/config_context.h"
#include "app/config_thread.h"
#include "app/main_window.h"
#include "bridge/builtin_groups.h"
#include "bridge/channel_data.h"
#include "notification/notification_group.h"
#include "port/memory_release.h"
#include "port/os_name.h"
#include "process/process_commands.h"
#include "process/starting_executable.h"
#include "shell/app_runtime.h"
#include "shell/idle_memory_release.h"
#include "shell/menu.h"
#include "shell/website_data.h"
#include "support/url.h"
#include "updater/bundle.h"
#include "updater/install.h"
#include "updater/restart_watch.h"
#include "updater/updater_commands.h"

namespace zenak {

namespace {

constexpr int k_fatal_status = 101;

// How long the exit waits for the asynchronous commands that still run.
constexpr std::chrono::milliseconds k_worker_grace{2000};

int fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    return k_fatal_status;
}

int failed_to_run(const std::string& error) { return fatal("error while running application: " + error); }

void say(const std::optional<std::string>& line) {
    if (!line) return;
    std::fprintf(stderr, "%s\n", line->c_str());
    std::fflush(stderr);
}

// No page can listen to the shell's events in this application, so nothing would show them.
// For debugging and the end-to-end tests, ZENAK_TRACE_SHELL_EVENTS=1 writes each one to
// standard error as it is emitted, as "shell event <label> <name> <payload JSON>". Only the
// person starting the process can ask for it, and it changes nothing the page sees.
void trace_shell_events_when_asked(shell::AppRuntime& runtime) {
    const char* asked = std::getenv("ZENAK_TRACE_SHELL_EVENTS");
    if (!asked || std::string_view(asked) != "1") return;
    runtime.set_event_trace([](std::string_view label, const shell::ShellEvent& event) {
        const std::string payload = event.payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        std::fprintf(stderr, "shell event %.*s %s %s\n", static_cast<int>(label.size()), label.data(),
                     event.name.c_str(), payload.c_str());
        std::fflush(stderr);
    });
}

// The application's own scheme: every request is answered from the embedded assets, the
// offline page with what the shell has to tell the web view that asks. Only the shell and
// its own pages may open them: a page of another site could show them with its own text.
platform::CustomScheme app_scheme(const ConfigContext& context, const shell::AppRuntime& runtime,
                                  std::string window_url) {
    return platform::CustomScheme{
        "shell",
        [&context, &runtime, window_url = std::move(window_url)](SchemeRequest request, SchemeResponder respond) {
            SchemeResponse response = lookup_asset(context.assets, request.url, window_url);
            if (response.status == 200 && asset_path_of(request.url) == shell::k_offline_page_asset) {
                const std::string document = shell::offline_page_document(
                    std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()),
                    runtime.offline_notice(request.web_view_label));
                response.body = ResponseBody(document);
            }
            respond(std::move(response));
        },
        platform::SchemeIsolation::own_documents_only};
}

platform::DocumentStartScript document_start_script(PageScript script) {
    platform::DocumentStartScript out{std::move(script.source), std::nullopt, std::nullopt};
    const ScriptSites& sites = script.sites;
    if (sites.rule == ScriptSites::Rule::only_site) out.only_on = platform::ScriptSite{sites.scheme, sites.host};
    if (sites.rule == ScriptSites::Rule::except_site) out.except_on = platform::ScriptSite{sites.scheme, sites.host};
    return out;
}

// Creates every window whose configuration asks for it, in configuration order, each web
// view with the page scripts, the application's own scheme and both roads of the bridge.
Result<void> create_windows(shell::AppRuntime& runtime, const ConfigContext& context, Bridge& bridge,
                            shell::IdleMemoryRelease& memory) {
    for (const WindowConfig& config : context.config.app.windows) {
        if (!config.create) continue;
        WindowPlan plan = plan_window(config, context, runtime.platform().primary_work_area());
        PageScriptSettings scripts;
        scripts.os_name = port::page_os_name();
        scripts.https_scheme = config.use_https_scheme;
        scripts.pattern = "brownfield";
        scripts.freeze_prototype = context.config.app.security.freeze_prototype;
        scripts.zoom_hotkeys = config.zoom_hotkeys_enabled;
        scripts.window_label = config.label;
        scripts.webview_label = config.label;
        for (PageScript& script : bridge.page_scripts(scripts)) {
            plan.web_view.document_start_scripts.push_back(document_start_script(std::move(script)));
        }
        plan.web_view.schemes.push_back(app_scheme(context, runtime, config.url.url.href()));
        // The window's one web view carries the window's label.
        const WebViewIdentity identity{config.label, config.label};
        auto on_call = [&memory] { memory.note_call(); };
        plan.web_view.schemes.push_back(ipc_scheme(bridge, identity, on_call));
        plan.web_view.message_handler_name = "ipc";
        plan.web_view.on_message = ipc_message_handler(bridge, identity, on_call);
        ZENAK_TRY_VOID(runtime.create_window(plan.window, plan.web_view));
    }
    return success();
}

// The configuration context, built on a thread of its own with a large stack while this
// thread waits, and handed over only once that thread has ended. Fails with the line the
// process ends on.
Result<ConfigContext> build_config_context(ContextFactory make_context) {
    auto built = run_with_large_stack<ConfigContext>("config-context", [make_context] {
        auto made = make_context();
        if (!made.ok()) throw std::runtime_error(made.error().text());
        return std::move(made).value();
    });
    if (built.value) return std::move(*built.value);
    if (built.failure == TaskFailure::ThreadNotCreated) return Error(built.text);
    std::fprintf(stderr, "%s\n", built.text.c_str());
    return Error("the generated application context panicked during creation");
}

// The platform, with the menu bar in place before any window.
Result<std::unique_ptr<platform::Platform>> start_platform(PlatformFactory make_platform,
                                                           const ConfigContext& context) {
    const Identity& identity = context.config.identity;
    std::unique_ptr<platform::Platform> platform =
        ZENAK_TRY(make_platform(platform::PlatformOptions{identity.identifier, identity.product_name}));
    const shell::Menu menu = shell::default_menu(
        platform->display_name(), shell::AboutMetadata{context.package_info.name, identity.version, std::nullopt});
    ZENAK_TRY_VOID(platform->install_menu(menu));
    return platform;
}

// What the exit needs of the command groups: whether the page asked for a restart, and the
// previous bundle that an installation kept for a rollback.
struct GroupState {
    std::shared_ptr<RestartMark> restart_mark = std::make_shared<RestartMark>();
    std::shared_ptr<KeptBundleSlot> kept_bundle = std::make_shared<KeptBundleSlot>();
};

// The product's groups, in this order; the registry's order is the order of their page scripts.
GroupState add_product_groups(Bridge& bridge, const ConfigContext& context, platform::Platform& platform,
                              shell::ExitSequence& exit, std::optional<RollbackNotice> rollback_notice,
                              std::shared_ptr<StartReport> start_report) {
    const Identity& identity = context.config.identity;
    GroupState state;
    auto delivery = std::make_shared<NotificationDelivery>(
        identity.product_name, platform.notification_poster(),
        [&bridge](std::function<void()> task) { bridge.tasks().submit(std::move(task)); });
    bridge.registry().add(
        make_notification_group(NotificationGroupSettings{identity.identifier, identity.product_name}, delivery));
    ProcessControl process_control;
    process_control.request_exit = [&exit](int code) { return exit.request_exit(code); };
    process_control.exit_cleanup = [&exit] { exit.run_cleanup(); };
    // A version still watched after its own update tells its watcher that its page asked for a
    // restart, once the successor runs, so that it is not taken for a failure.
    process_control.restarted = [start_report] { start_report->restarted(); };
    bridge.registry().add(make_process_group(std::move(process_control), state.restart_mark));
    UpdaterEnvironment updater;
    updater.running_version = context.package_info.version;
    updater.app_name = identity.product_name;
    updater.identifier = identity.identifier;
    updater.extra_ca_pem = context.extra_ca_pem;
    updater.pkexec_path = context.pkexec_path;
    if (auto origin = parse_url(context.origin); origin.ok()) updater.extra_ca_hosts = {origin->get_hostname()};
    updater.kept_bundle = state.kept_bundle;
    updater.rollback_notice = std::move(rollback_notice);
    bridge.registry().add(make_updater_group(std::move(updater)));
    return state;
}

// Then the built-in groups and the channel-data group, each initialised as it is registered,
// then the groups added before and the extras' groups, in their order: every group's one-time
// initialisation gets its configuration section (JSON null when it has none).
Result<void> initialize_groups(Bridge& bridge, const ConfigContext& context, ApplicationExtras& extras) {
    const auto section_for = [&context](std::string_view name) { return command_group_section(context.config, name); };
    CommandRegistry& registry = bridge.registry();
    auto now_initialized = make_builtin_groups(port::page_os_name());
    now_initialized.push_back(make_channel_group(bridge.channel_data()));
    for (auto& group : now_initialized) {
        const std::string name = group->name();
        ZENAK_TRY_VOID(registry.add_and_initialize(std::move(group), section_for(name)));
    }
    for (auto& group : extras.groups) registry.add(std::move(group));
    ZENAK_TRY_VOID(registry.initialize(section_for));
    if (extras.groups_ready) extras.groups_ready(registry);
    return success();
}

// The exit clean-up releases every resource handle (the application's, each window's, each
// web view's), then stops the workers; a restart happens only after it. Stopping the workers
// cancels their transfers, so they end within about a second; one that still runs after the
// grace period is left behind rather than let it keep the process alive (and a restart from
// happening). It may still reach the bridge and everything the commands were given, so the
// process then ends without unwinding any of it: the flag returned tells so.
std::shared_ptr<std::atomic<bool>> arrange_exit(shell::AppRuntime& runtime, Bridge& bridge, const GroupState& groups,
                                                std::shared_ptr<StartReport> start_report) {
    shell::ExitSequence& exit = runtime.exit_sequence();
    auto workers_left = std::make_shared<std::atomic<bool>>(false);
    exit.add_cleanup([&bridge] { bridge.clear_resources(); });
    exit.add_cleanup([&bridge, workers_left] {
        if (!bridge.shutdown(k_worker_grace)) workers_left->store(true);
    });
    exit.set_final_hook([restart_mark = groups.restart_mark, workers_left, kept_bundle = groups.kept_bundle,
                         start_report, &runtime](int code) {
        const Teardown teardown = workers_left->load() ? Teardown::skip : Teardown::run;
        if (restart_mark->is_set()) {
            // A version still watched after its own update tells its watcher that its page asked
            // for this restart, once the successor runs, so that it is not taken for a failure.
            const auto restarted = [start_report] { start_report->restarted(); };
            // The successor must find the website data whole: this launch's engine writes it
            // and ends first. That gives up the windows too, as the restart after an
            // installation needs, which waits for the new version to come up (the application
            // name is free already).
            platform::Platform& platform = runtime.platform();
            say(shell::release_website_data(platform, shell::website_data_wait(platform.website_data_folder(),
                                                                               shell::k_website_data_wait_at_restart)));
            if (auto kept = kept_bundle->take()) {
                restart_and_watch(std::move(*kept), starting_executable_path(), current_process_arguments(), teardown,
                                  restarted);
            }
            end_process_after_exit(*restart_mark, code, teardown, restarted);
        }
        // Without a restart nobody watches the installed version: the previous bundle goes.
        (void)kept_bundle->take();
        return code;
    });
    return workers_left;
}

}  // namespace

int run_application(PlatformFactory make_platform, ContextFactory make_context, ApplicationExtras extras) {
    // What a restarting or restoring predecessor handed over, taken before any thread starts
    // (the environment is changed) and before any child could inherit it.
    auto start_report = std::make_shared<StartReport>(StartReport::from_environment());
    std::optional<RollbackNotice> rollback_notice = rollback_notice_from_environment();
    // A previous version started from where it was kept, after a failed swap back, keeps that
    // copy from the clean-up of any installation while it runs.
    if (auto executable = starting_executable_path(); executable.ok()) {
        if (auto bundle = bundle_path_for(*executable); bundle.ok()) hold_kept_bundle(*bundle);
    }

    // The per-launch invoke keys, made with the application builder.
    auto keys = InvokeKeys::generate();
    if (!keys.ok()) return failed_to_run(keys.error().text());
    if (extras.keys_drawn) extras.keys_drawn(*keys);

    auto built = build_config_context(make_context);
    if (!built.ok()) return fatal(built.error().text());
    const ConfigContext context = std::move(built).value();

    auto started = start_platform(make_platform, context);
    if (!started.ok()) return failed_to_run(started.error().text());
    std::unique_ptr<platform::Platform> platform = std::move(started).value();

    shell::AppRuntime runtime(*platform);
    trace_shell_events_when_asked(runtime);
    PlatformBridgeHost host(runtime);
    BridgeSettings settings;
    settings.access = grant_table_policy(context.grants);
    if (extras.wrap_access) settings.access = extras.wrap_access(std::move(settings.access));
    settings.trusted_origin = context.grant_origin;
    Bridge bridge(host, std::move(keys).value(), std::move(settings));

    const GroupState groups = add_product_groups(bridge, context, *platform, runtime.exit_sequence(),
                                                 std::move(rollback_notice), start_report);
    if (auto initialized = initialize_groups(bridge, context, extras); !initialized.ok()) {
        return failed_to_run(initialized.error().text());
    }
    auto workers_left = arrange_exit(runtime, bridge, groups, start_report);
    // A version started by a restart reports once its window has loaded a page.
    runtime.set_load_observer([start_report](std::string_view, std::string_view) { start_report->page_loaded(); });

    shell::IdleMemoryRelease memory(*platform, {.release = &port::release_free_memory});
    runtime.set_setup([&context, &bridge, &memory](shell::AppRuntime& app) -> Result<void> {
        // A launch that is still ending (this one's predecessor) may still be writing the
        // website data.
        platform::Platform& platform = app.platform();
        for (const std::string& line : shell::prepare_website_data(
                 platform,
                 shell::website_data_wait(platform.website_data_folder(), shell::k_website_data_wait_at_start))) {
            say(line);
        }
        ZENAK_TRY_VOID(create_windows(app, context, bridge, memory));
        // The embedded assets need no preparation, and the setup hook does nothing.
        return success();
    });
    const int status = runtime.run();
    if (workers_left->load()) end_process(status, Teardown::skip);
    return status;
}

}  // namespace zenak
