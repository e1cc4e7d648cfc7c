// The page bridge: the core side of every command call. The platform hands it custom-scheme
// requests and script messages and registers the page scripts it produces; the bridge routes
// each call to its command group and answers through the host.
//
//   auto keys = InvokeKeys::generate();               // when the application builder is made
//   Bridge bridge(host, keys.value(), settings);      // on the main thread
//   bridge.registry().add(make_notification_group(...));
//   for (auto& group : make_builtin_groups(port::page_os_name())) bridge.registry().add(group);
//   bridge.registry().add(make_channel_group(bridge.channel_data()));
//   bridge.registry().initialize(section_for);
//   ... web view created: for each script in bridge.page_scripts(page_settings): add it
//   ... "ipc" scheme request:   bridge.handle_scheme_request(&identity, request, responder)
//   ... "ipc" script message:   bridge.handle_script_message(&identity, body, frame_origin, frame)
//   ... before exit:            bridge.clear_resources(); bridge.shutdown();
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_check.h"
#include "access/access_policy.h"
#include "bridge/bad_key_log.h"
#include "bridge/caller.h"
#include "bridge/channel_data.h"
#include "bridge/command_registry.h"
#include "bridge/command_services.h"
#include "bridge/host.h"
#include "bridge/invoke.h"
#include "bridge/invoke_key.h"
#include "bridge/page_scripts.h"
#include "bridge/resource_table.h"
#include "bridge/scheme.h"
#include "support/main_thread.h"
#include "support/task_pool.h"
#include "support/thread_annotations.h"

namespace zenak {

struct BridgeSettings {
    // Decides which calls are allowed. Required.
    std::shared_ptr<const AccessPolicy> access;
    // The application's base URL for local pages: the configured front-end URL when there is
    // one; none means "shell://localhost".
    std::optional<std::string> frontend_url;
    // Custom URL schemes the application registered beyond the built-in ones; pages of these
    // schemes are local.
    std::vector<std::string> app_schemes;
    // Workers of the pool that runs asynchronous commands: always running, and at most.
    std::size_t worker_threads = 2;
    std::size_t max_worker_threads = 64;
    // Source of resource ids; empty: the operating system's random source.
    ResourceIdSource resource_ids;
    // The origin ("https://host[:port]") whose documents get the trusted invoke key: the web
    // terminal's. A call is credited to this origin only when it carries that key, and
    // replies to a caller run only in a document of its kind (see for_caller_only). Empty:
    // every document gets the other key and nothing is restricted by key.
    std::string trusted_origin;
    // Source of channel data ids; empty: the operating system's random source.
    ResourceIdSource channel_data_ids;
};

// Also the services every command gets through its context (CommandServices).
class Bridge : public CommandServices {
public:
    // REQUIRES: main thread; the constructing thread is taken to be the main thread.
    Bridge(BridgeHost& host, InvokeKeys keys, BridgeSettings settings);
    // Shuts the worker pool down.
    ~Bridge() override;

    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // ---- Entry points of the platform. REQUIRES: main thread.

    // `from` is the web view that made the call, as its roads were set up when it was made;
    // null when the platform could not trace the call to a web view that is still there.

    // One request to the `ipc` scheme. The responder runs at most once, on the main thread,
    // now or later; a call with a wrong invoke key destroys it without running it.
    void handle_scheme_request(const WebViewIdentity* from, SchemeRequest request, SchemeResponder responder);

    // One message of the `ipc` message road: its body text (messages whose body is not a
    // string are the platform's to ignore), the security origin of the frame that posted it as
    // the engine names it ("scheme://host[:port]"), and whether that frame is the main one.
    // The call is credited to that origin: a subframe's to its own, and an opaque origin
    // ("null"), which names no URL, gets nothing at all. Replies come back as scripts
    // evaluated in the web view's main frame, so only a main frame's calls are answered.
    void handle_script_message(const WebViewIdentity* from, std::string_view body, std::string_view frame_origin,
                               PostingFrame frame);

    // The scripts to register at document start, main frame only, in this order, each for
    // the documents it names. The command-group scripts follow the registry's order at the
    // time of the call.
    std::vector<PageScript> page_scripts(const PageScriptSettings& settings) const;

    // ---- Routing: both roads end here. REQUIRES: main thread. `responder` may run on any thread.
    void route(const WebViewIdentity& from, InvokeRequest request, Responder responder);

    // Hands `script` to the caller's document: on the main thread at once, from elsewhere
    // through the event loop. Dropped (which is no failure) when the web view has moved on to
    // another document by then; guarded so that it does nothing in a document of another
    // kind (for_caller_only). Fails when the web view is gone or the event loop has ended.
    // Scripts from other threads run in the order they were handed over, also relative to
    // those handed over on the main thread later: the ones that wait when the main thread
    // takes its turn are evaluated as one script per document (script_batch), so a stream of
    // channel messages costs the main thread and the page one evaluation per turn, not one
    // per message.
    Result<void> deliver(const CallerDocument& caller, std::string script) override;

    // ---- Shared state.
    CommandRegistry& registry() { return m_registry; }
    const CommandRegistry& registry() const { return m_registry; }
    ResourceTables& resources() override { return m_resources; }
    std::shared_ptr<ChannelDataStore> channel_data() const override { return m_channel_data; }
    TaskPool& tasks() { return m_tasks; }
    std::shared_ptr<const std::atomic<bool>> stop_flag() const override { return m_tasks.stop_flag(); }
    [[nodiscard]] TaskPool::Finish must_finish() override { return m_tasks.must_finish(); }
    BridgeHost& host() { return m_host; }
    const InvokeKeys& invoke_keys() const { return m_keys; }

    // The thread that constructed the bridge, and the way onto it (the host's post).
    const MainThread& main_thread() const override { return m_main; }

    // Closes every resource: the application's, then each window's, then each web view's.
    // REQUIRES: main thread, before the application exits.
    void clear_resources() { m_resources.clear_all(); }
    // Stops the worker pool: queued commands are dropped unanswered, network transfers of the
    // running ones are cancelled, and the running ones are waited for, at most `grace` when
    // given. False when a command still runs after that: the bridge and everything its
    // commands reach must then stay in place until the process ends (the application ends it
    // without unwinding).
    bool shutdown(std::optional<std::chrono::milliseconds> grace = std::nullopt) { return m_tasks.shutdown(grace); }

private:
    // The caller of a request: nothing (and a line on standard error) when its key is neither
    // of this launch's.
    std::optional<CallerDocument> identify(const WebViewIdentity& from, std::string_view invoke_key);
    void route_from(const WebViewIdentity& from, const CallerDocument& caller, InvokeRequest request,
                    Responder responder);
    Result<void> deliver_now(const CallerDocument& caller, const std::string& script);
    // Evaluates the scripts that other threads handed to deliver() since the last turn.
    // REQUIRES: main thread.
    void flush_outbox();

    BridgeHost& m_host;
    InvokeKeys m_keys;
    BridgeSettings m_settings;
    const AccessRules m_access_rules;
    const MainThread m_main;
    CommandRegistry m_registry;
    ResourceTables m_resources;
    std::shared_ptr<ChannelDataStore> m_channel_data;
    BadKeyLog m_bad_keys;
    struct QueuedScript {
        CallerDocument caller;
        std::string script;
    };
    Mutex m_outbox_mutex;
    std::vector<QueuedScript> m_outbox GUARDED_BY(m_outbox_mutex);
    // Whether a flush_outbox() is posted and has not taken the outbox yet.
    bool m_outbox_posted GUARDED_BY(m_outbox_mutex) = false;
    TaskPool m_tasks;  // last: its workers stop before the state above goes away
};

}  // namespace zenak
