#include "updater/updater_commands.h"

#include <future>
#include <limits>
#include <set>

#include "bridge/arguments.h"
#include "bridge/channel.h"
#include "process/starting_executable.h"
#include "support/main_thread.h"
#include "support/thread_annotations.h"
#include "updater/download.h"
#include "updater/elevated_command.h"
#include "updater/updater_config.h"

namespace zenak {

namespace {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Updater state for the life of the application once the group is set up. The fixed target,
// default comparator and default headers are unset in this program.
struct UpdaterState {
    UpdaterEnvironment environment;
    Mutex mutex;
    std::optional<UpdaterConfig> config GUARDED_BY(mutex);  // set once by the setup
    std::optional<std::string> fixed_target;
    VersionComparator default_comparator;
    HeaderList default_headers;
    // The web views with a download running: one at a time each, so that a page (or a
    // script injected into it) cannot hold a package's memory many times over.
    Mutex downloads_mutex;
    std::set<std::string> downloading GUARDED_BY(downloads_mutex);

    Result<UpdaterConfig> configuration() {
        MutexLock lock(mutex);
        if (!config) return Error("The updater is not initialized.");
        return *config;
    }
};

std::chrono::milliseconds to_duration(std::uint64_t ms) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 2);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, max)));
}

FeedTransport transport_of(const UpdaterState& state, const UpdaterConfig& config, CommandContext& context) {
    FeedTransport transport;
    // The requests run on the worker pool; its shutdown stops them.
    transport.cancel = context.services().stop_flag();
    transport.accept_invalid_certs = config.dangerous_accept_invalid_certs;
    transport.accept_invalid_hostnames = config.dangerous_accept_invalid_hostnames;
    transport.allow_insecure_redirects = config.dangerous_insecure_transport_protocol;
    transport.extra_ca_pem = state.environment.extra_ca_pem;
    transport.extra_ca_hosts = state.environment.extra_ca_hosts;
    // The hosts as configured, never as expanded: a template in a host could be filled in by
    // the page (the target).
    for (const Url& endpoint : config.endpoints) transport.extra_ca_hosts.push_back(endpoint.get_hostname());
    transport.max_package_size = state.environment.max_package_size;
    transport.download_deadline = state.environment.download_deadline;
    transport.minimum_download_rate = state.environment.minimum_download_rate;
    transport.environment = state.environment.proxy_environment;
    return transport;
}

// Whether a step posted to the main thread has begun there, or was given up before it did.
struct PostedStep {
    Mutex mutex;
    bool begun GUARDED_BY(mutex) = false;
    bool given_up GUARDED_BY(mutex) = false;
};

constexpr std::chrono::milliseconds k_step_wait{50};

// Runs the elevated step on the main thread and waits for it: at once when already there.
// The request (and the package it points into) lives on the waiting worker's stack. A step that
// has not begun once the application is ending (`stop`) is given up: the event loop may have
// ended with it queued, and it never begins afterwards, so the worker ends within the exit's
// grace. One that has begun is waited for.
PrivilegedRunner on_main_thread(const MainThread& main_thread, std::shared_ptr<const std::atomic<bool>> stop,
                                PrivilegedRunner runner) {
    return [&main_thread, stop = std::move(stop),
            runner = std::move(runner)](const PrivilegedInstall& request) -> Result<void> {
        // Owned by the task alone: a task dropped unrun breaks it, which the wait below sees.
        auto promise = std::make_shared<std::promise<Result<void>>>();
        auto future = promise->get_future();
        auto step = std::make_shared<PostedStep>();
        const auto begin = [promise, step, runner, &request] {
            {
                MutexLock lock(step->mutex);
                if (step->given_up) return;
                step->begun = true;
            }
            promise->set_value(runner(request));
        };
        if (!main_thread.run(begin)) return Error("the main thread no longer runs");
        while (future.wait_for(k_step_wait) != std::future_status::ready) {
            if (!stop || !stop->load()) continue;
            MutexLock lock(step->mutex);
            if (!step->begun) {
                step->given_up = true;
                return Error("the application is ending");
            }
        }
        try {
            return future.get();
        } catch (const std::future_error&) {  // the task was dropped with the event loop
            return Error("the main thread no longer runs");
        }
    };
}

// The text of a progress event: "event" before "data", as the progress events are documented
// (a JSON object would sort its keys). Written directly: a download sends one per chunk, and the
// event names and numbers need no escaping.
std::string progress_message(std::string_view event, std::string_view data_json = {}) {
    std::string text = R"({"event":")";
    text += event;
    text += '"';
    if (!data_json.empty()) {
        text += R"(,"data":)";
        text += data_json;
    }
    return text + "}";
}

// Holds the web view's one download slot while it lives; empty when another download of the
// web view runs.
class DownloadSlot {
public:
    DownloadSlot(UpdaterState& state, std::string label) : m_state(state), m_label(std::move(label)) {
        MutexLock lock(m_state.downloads_mutex);
        m_held = m_state.downloading.insert(m_label).second;
    }
    ~DownloadSlot() {
        if (!m_held) return;
        MutexLock lock(m_state.downloads_mutex);
        m_state.downloading.erase(m_label);
    }
    DownloadSlot(const DownloadSlot&) = delete;
    DownloadSlot& operator=(const DownloadSlot&) = delete;
    bool held() const { return m_held; }

private:
    UpdaterState& m_state;
    const std::string m_label;
    bool m_held = false;
};

// Steps 1 to 4 of "download": the verified bytes, with progress on `channel`.
Result<PackageBytes> download_for_page(UpdaterState& state, CommandContext& context, std::uint32_t rid,
                                       Channel& channel, const std::optional<HeaderPairs>& headers,
                                       std::optional<std::uint64_t> timeout) {
    auto resource = ZENAK_TRY(context.webview_resources()->get<PendingUpdateResource>(rid));
    const DownloadSlot slot(state, context.webview_label());
    if (!slot.held()) return Error("Another update download of this page is still running; wait for it to end");
    PendingUpdate update = resource->update();
    if (headers) {
        HeaderList replaced;
        for (const auto& [name, value] : *headers) replaced.append(ZENAK_TRY(HeaderList::make_header(name, value)));
        update.headers = std::move(replaced);
    }
    update.timeout.reset();
    if (timeout) update.timeout = to_duration(*timeout);

    // A message that cannot be delivered is dropped; the download goes on.
    DownloadProgress progress;
    progress.started = [&](std::optional<std::uint64_t> length) {
        const std::string content_length = length ? std::to_string(*length) : "null";
        (void)channel.send_json_text(progress_message("Started", R"({"contentLength":)" + content_length + "}"));
    };
    progress.chunk = [&](std::size_t length) {
        (void)channel.send_json_text(progress_message("Progress", R"({"chunkLength":)" + std::to_string(length) + "}"));
    };
    progress.finished = [&] { (void)channel.send_json_text(progress_message("Finished")); };
    return download_update(update, progress);
}

// The default elevated step: pkexec starts this program's own executable in its install mode,
// the one the installation found to be root's alone (the request's). An application that ends
// withdraws the prompt (`stop`).
PrivilegedRunner pkexec_runner(const UpdaterEnvironment& environment, std::shared_ptr<const std::atomic<bool>> stop) {
    return
        [pkexec = environment.pkexec_path, stop = std::move(stop)](const PrivilegedInstall& request) -> Result<void> {
            return run_install_mode(pkexec, request.executable, request, stop);
        };
}

Result<void> install_for_page(CommandContext& context, UpdaterState& state, const PendingUpdate& update,
                              std::span<const std::uint8_t> bytes, const std::string& signature) {
    const auto stop = context.services().stop_flag();
    PrivilegedRunner runner = state.environment.run_privileged;
    if (!runner) runner = pkexec_runner(state.environment, stop);
    // Where the system allows, the prompt waits on this worker: the window repaints and the
    // page gets its answers meanwhile.
    if (state.environment.prompt_on_main_thread) {
        runner = on_main_thread(context.services().main_thread(), stop, std::move(runner));
    }
    // Once begun, replacing the bundle is never cut off by the application ending (it waits
    // for this); once the application is ending, it does not begin.
    const TaskPool::Finish finish = context.services().must_finish();
    if (!finish.held()) return Error("Refusing the update: the application is closing");
    const std::shared_ptr<KeptBundleSlot>& slot = state.environment.kept_bundle;
    const auto executable =
        state.environment.executable_path ? state.environment.executable_path() : starting_executable_path();
    if (!executable.ok()) return executable.error();
    KeptPrevious kept;
    ZENAK_TRY_VOID(install_package(bytes,
                                   {update.bundle_path, state.environment.identifier, update.version,
                                    port::native_executable_format(), signature, executable.value(), update.downgrades},
                                   std::move(runner), default_install_file_ops(), slot ? &kept : nullptr));
    if (kept.directory) {
        PrivilegedRestore restore;
        PrivilegedRemove remove;
        const std::filesystem::path& pkexec = state.environment.pkexec_path;
        if (kept.by_root) {
            restore = [pkexec](const std::filesystem::path& executable, const std::filesystem::path& bundle,
                               const std::string& keep_name) {
                return run_restore_mode(pkexec, executable, bundle, keep_name);
            };
        }
        if (kept.by_root && state.environment.remove_kept_with_rights) {
            remove = [pkexec](const std::filesystem::path& executable, const std::filesystem::path& bundle,
                              const std::string& keep_name) {
                return run_remove_mode(pkexec, executable, bundle, keep_name);
            };
        }
        slot->put(KeptBundle{std::move(kept.directory), update.bundle_path, state.environment.identifier,
                             update.version, state.environment.running_version.to_string(), std::move(restore),
                             std::move(remove)});
    }
    return success();
}

CommandResult check(UpdaterState& state, CommandContext& context, std::optional<HeaderPairs> headers,
                    std::optional<std::uint64_t> timeout, std::optional<std::string> proxy,
                    std::optional<std::string> target, std::optional<bool> allow_downgrades) {
    UpdaterConfig config = ZENAK_TRY(state.configuration());
    CheckOptions options;
    options.endpoints = config.endpoints;
    options.headers = state.default_headers;
    if (headers) {
        for (const auto& [name, value] : *headers)
            options.headers.insert(ZENAK_TRY(HeaderList::make_header(name, value)));
    }
    if (timeout) options.timeout = to_duration(*timeout);
    if (proxy) options.proxy = ZENAK_TRY(parse_url(*proxy)).href();
    options.target = target ? target : state.fixed_target;
    options.comparator = allow_downgrades.value_or(false) ? allow_downgrades_comparator() : state.default_comparator;
    options.running_version = state.environment.running_version;
    options.app_name = state.environment.app_name;
    options.pubkey = config.pubkey;
    options.transport = transport_of(state, config, context);

    const auto executable =
        state.environment.executable_path ? state.environment.executable_path() : starting_executable_path();
    UpdateChecker checker = ZENAK_TRY(make_update_checker(std::move(options), executable, state.environment.platform));
    std::optional<PendingUpdate> update = ZENAK_TRY(check_for_update(checker));
    if (!update) return InvokeReply::json(nullptr);
    update->downgrades = allow_downgrades.value_or(false) ? Downgrades::Allowed : Downgrades::Refused;

    nlohmann::ordered_json date = nullptr;
    if (update->date) date = ZENAK_TRY(format_rfc3339(*update->date));
    nlohmann::ordered_json metadata;
    metadata["rid"] = 0;
    metadata["currentVersion"] = update->running_version;
    metadata["version"] = update->version;
    metadata["date"] = date;
    metadata["body"] = update->body ? nlohmann::ordered_json(*update->body) : nlohmann::ordered_json(nullptr);
    metadata["rawJson"] = update->raw_json;
    metadata["rid"] = context.webview_resources()->add(std::make_shared<PendingUpdateResource>(std::move(*update)));
    return InvokeReply::json_text(metadata.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

CommandResult download(UpdaterState& state, CommandContext& context, std::uint32_t rid, Channel channel,
                       std::optional<HeaderPairs> headers, std::optional<std::uint64_t> timeout) {
    // Held for the signature: the page may close the handle while the download runs.
    auto update = ZENAK_TRY(context.webview_resources()->get<PendingUpdateResource>(rid));
    auto bytes = ZENAK_TRY(download_for_page(state, context, rid, channel, headers, timeout));
    ResourceId handle = context.webview_resources()->add(
        std::make_shared<DownloadedPackageResource>(std::move(bytes), update->update().signature));
    return InvokeReply::json(handle);
    // `channel` goes out of scope with the call: the page gets the channel's end.
}

CommandResult install(UpdaterState& state, CommandContext& context, std::uint32_t update_rid, std::uint32_t bytes_rid) {
    auto update = ZENAK_TRY(context.webview_resources()->get<PendingUpdateResource>(update_rid));
    auto package = ZENAK_TRY(context.webview_resources()->get<DownloadedPackageResource>(bytes_rid));
    ZENAK_TRY_VOID(install_for_page(context, state, update->update(), package->bytes(), package->signature()));
    (void)context.webview_resources()->close(bytes_rid);
    return InvokeReply::json(nullptr);
}

CommandResult download_and_install(UpdaterState& state, CommandContext& context, std::uint32_t rid, Channel channel,
                                   std::optional<HeaderPairs> headers, std::optional<std::uint64_t> timeout) {
    auto bytes = ZENAK_TRY(download_for_page(state, context, rid, channel, headers, timeout));
    auto update = ZENAK_TRY(context.webview_resources()->get<PendingUpdateResource>(rid));
    ZENAK_TRY_VOID(install_for_page(context, state, update->update(), bytes, update->update().signature));
    return InvokeReply::json(nullptr);
}

}  // namespace

std::shared_ptr<const CommandGroup> make_updater_group(UpdaterEnvironment environment) {
    auto state = std::make_shared<UpdaterState>();
    state->environment = std::move(environment);

    std::vector<CommandSpec> commands;
    commands.push_back(command(
        "check", Execution::async,
        [state](CommandContext& context, std::optional<HeaderPairs> headers, std::optional<std::uint64_t> timeout,
                std::optional<std::string> proxy, std::optional<std::string> target,
                std::optional<bool> allow_downgrades) {
            return check(*state, context, std::move(headers), timeout, std::move(proxy), std::move(target),
                         allow_downgrades);
        },
        Optional<HeaderPairs>{"headers"}, Optional<std::uint64_t>{"timeout"}, Optional<std::string>{"proxy"},
        Optional<std::string>{"target"}, Optional<bool>{"allowDowngrades"}));
    commands.push_back(command(
        "download", Execution::async,
        [state](CommandContext& context, std::uint32_t rid, Channel channel, std::optional<HeaderPairs> headers,
                std::optional<std::uint64_t> timeout) {
            return download(*state, context, rid, std::move(channel), std::move(headers), timeout);
        },
        Required<std::uint32_t>{"rid"}, ChannelParam{"onEvent"}, Optional<HeaderPairs>{"headers"},
        Optional<std::uint64_t>{"timeout"}));
    commands.push_back(command(
        "install", Execution::async,
        [state](CommandContext& context, std::uint32_t update_rid, std::uint32_t bytes_rid) {
            return install(*state, context, update_rid, bytes_rid);
        },
        Required<std::uint32_t>{"updateRid"}, Required<std::uint32_t>{"bytesRid"}));
    commands.push_back(command(
        "download_and_install", Execution::async,
        [state](CommandContext& context, std::uint32_t rid, Channel channel, std::optional<HeaderPairs> headers,
                std::optional<std::uint64_t> timeout) {
            return download_and_install(*state, context, rid, std::move(channel), std::move(headers), timeout);
        },
        Required<std::uint32_t>{"rid"}, ChannelParam{"onEvent"}, Optional<HeaderPairs>{"headers"},
        Optional<std::uint64_t>{"timeout"}));

    commands.push_back(command("last_rollback", Execution::sync, [state](CommandContext&) -> CommandResult {
        const auto& notice = state->environment.rollback_notice;
        if (!notice) return InvokeReply::json(nullptr);
        return InvokeReply::json_text(rollback_json(*notice).dump());
    }));

    GroupSetup setup = [state](const nlohmann::json& section) -> Result<void> {
        UpdaterConfig config = ZENAK_TRY(UpdaterConfig::from_json(section));
        MutexLock lock(state->mutex);
        state->config = std::move(config);
        return success();
    };
    return std::make_shared<CommandGroup>("updater", std::move(commands), std::string(), std::move(setup));
}

}  // namespace zenak
