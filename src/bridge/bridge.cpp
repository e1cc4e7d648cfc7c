#include "bridge/bridge.h"

#include <cstdio>

#include "access/access_check.h"
#include "bridge/command_context.h"
#include "bridge/reply_script.h"
#include "bridge/resolver.h"
#include "bridge/transport.h"
#include "support/url.h"

namespace zenak {
namespace {

struct CommandName {
    bool is_group = false;
    std::string group;
    std::string command;
};

// "plugin:" group ["|" command ["|" ignored...]]; anything else is an application command.
CommandName split_command_name(std::string_view name) {
    if (!name.starts_with(k_group_command_prefix)) return {};
    std::string_view rest = name.substr(k_group_command_prefix.size());
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return {true, std::string(rest), ""};
    std::string_view command = rest.substr(bar + 1);
    command = command.substr(0, command.find('|'));
    return {true, std::string(rest.substr(0, bar)), std::string(command)};
}

AccessRules access_rules(const BridgeSettings& settings) {
    AccessRules rules;
    LocalOriginRules local;
    if (settings.frontend_url) local.base_url = *settings.frontend_url;
    local.app_schemes = settings.app_schemes;
    rules.local = LocalOrigins(std::move(local));
    rules.trusted_origin = settings.trusted_origin;
    rules.grants = settings.access;
    rules.unchecked_commands = {std::string(k_channel_fetch_command)};
    return rules;
}

InvokeReply to_reply(CommandResult result) {
    if (!result.ok()) return InvokeReply::error_text(result.error().text());
    return std::move(result).value();
}

}  // namespace

Bridge::Bridge(BridgeHost& host, InvokeKeys keys, BridgeSettings settings)
    : m_host(host),
      m_keys(std::move(keys)),
      m_settings(std::move(settings)),
      m_access_rules(access_rules(m_settings)),
      m_main([&host](std::function<void()> task) { return host.post(std::move(task)); }),
      m_resources(m_settings.resource_ids),
      m_channel_data(std::make_shared<ChannelDataStore>(m_settings.channel_data_ids)),
      m_tasks(TaskPoolLimits{m_settings.worker_threads, m_settings.max_worker_threads}) {}

Bridge::~Bridge() { m_tasks.shutdown(); }

Result<void> Bridge::deliver_now(const CallerDocument& caller, const std::string& script) {
    const std::optional<std::uint64_t> document = m_host.current_document(caller.webview_label);
    if (!document) return Error("no web view labelled `" + caller.webview_label + "`");
    if (*document != caller.document) return success();
    return m_host.evaluate_script(caller.webview_label,
                                  for_caller_only(script, caller.holder, m_settings.trusted_origin));
}

Result<void> Bridge::deliver(const CallerDocument& caller, std::string script) {
    if (m_main.is_current()) {
        flush_outbox();
        return deliver_now(caller, script);
    }
    {
        MutexLock lock(m_outbox_mutex);
        m_outbox.push_back(QueuedScript{caller, std::move(script)});
        if (m_outbox_posted) return success();
        m_outbox_posted = true;
    }
    if (m_main.post([this] { flush_outbox(); })) return success();
    // The event loop has ended: what waits would never run.
    MutexLock lock(m_outbox_mutex);
    m_outbox.clear();
    m_outbox_posted = false;
    return Error("failed to send the message: the event loop has ended");
}

void Bridge::flush_outbox() {
    std::vector<QueuedScript> queued;
    {
        MutexLock lock(m_outbox_mutex);
        if (m_outbox.empty()) return;
        queued.swap(m_outbox);
        m_outbox_posted = false;
    }
    std::vector<std::string> run;
    for (std::size_t begin = 0; begin < queued.size();) {
        std::size_t end = begin;
        run.clear();
        while (end < queued.size() && queued[end].caller == queued[begin].caller)
            run.push_back(std::move(queued[end++].script));
        (void)deliver_now(queued[begin].caller, script_batch(std::move(run)));
        begin = end;
    }
}

std::optional<CallerDocument> Bridge::identify(const WebViewIdentity& from, std::string_view invoke_key) {
    // A wrong key is reported without the expected key and gets no reply.
    const std::optional<KeyHolder> holder = m_keys.holder_of(invoke_key);
    if (!holder) {
        m_bad_keys.report();
        return std::nullopt;
    }
    // A web view that has shown no document yet counts as its first.
    return CallerDocument{from.webview_label, m_host.current_document(from.webview_label).value_or(0), *holder};
}

void Bridge::route(const WebViewIdentity& from, InvokeRequest request, Responder responder) {
    if (auto caller = identify(from, request.invoke_key)) {
        route_from(from, *caller, std::move(request), std::move(responder));
    }
}

void Bridge::route_from(const WebViewIdentity& from, const CallerDocument& caller, InvokeRequest request,
                        Responder responder) {
    // 3. The resolver. Commands may reply from a worker; the reply always reaches the
    // platform on the main thread.
    // Run at most once (the resolver sees to it): the responder and the reply move along,
    // neither is copied on the way back.
    Responder on_main = [this, responder = std::move(responder)](InvokeReply reply) mutable {
        (void)m_main.run(
            [responder = std::move(responder), reply = std::move(reply)]() mutable { responder(std::move(reply)); });
    };
    Resolver resolver(std::move(on_main), request.callback, request.error, request.command);
    const std::string& full_name = resolver.command();

    // 2 and 4-6. Origin kind and access.
    const AccessCall call{full_name, request.origin_url, from.window_label, from.webview_label,
                          caller.holder == KeyHolder::trusted_origin};
    if (auto allowed = check_access(call, m_access_rules); !allowed.ok()) {
        resolver.reject(allowed.error().text());
        return;
    }
    const CommandName name = split_command_name(full_name);

    // 8. Application commands: this program has no handler for them.
    if (!name.is_group) {
        resolver.reject("Command " + full_name + " not found");
        return;
    }

    // 7. Group commands.
    auto group = m_registry.find(name.group);
    if (!group) {
        resolver.reject("plugin " + name.group + " not found");
        return;
    }
    const CommandSpec* spec = group->find(name.command);
    if (spec == nullptr) {
        resolver.reject("Command " + name.command + " not found");
        return;
    }

    CommandContext context(*this, name.command, from.webview_label, from.window_label, std::move(request.body),
                           std::move(request.headers), caller.document, caller.holder);
    auto bound = spec->bind(context);
    if (!bound.ok()) {
        resolver.reject(bound.error().text());
        return;
    }
    if (spec->execution == Execution::sync) {
        resolver.reply(to_reply(bound.value()()));
        return;
    }
    // A pool that no longer runs drops the call unanswered, as the page is going away.
    (void)m_tasks.submit([command = std::move(bound).value(), resolver] { resolver.reply(to_reply(command())); });
}

void Bridge::handle_scheme_request(const WebViewIdentity* from, SchemeRequest request, SchemeResponder responder) {
    if (request.method == "OPTIONS") {
        responder(preflight_response());
        return;
    }
    if (request.method != "POST") {
        responder(text_response(405, "only POST and OPTIONS are allowed"));
        return;
    }
    if (from == nullptr) {
        responder(text_response(500, "failed to acquire webview reference"));
        return;
    }
    auto invoke = parse_scheme_request_head(request);
    if (!invoke.ok()) {
        responder(text_response(500, invoke.error().text()));
        return;
    }
    // The key is checked before the body is read: a forged call costs no parsing.
    const auto caller = identify(*from, invoke->invoke_key);
    if (!caller) return;
    if (auto body = parse_scheme_request_body(request, *invoke); !body.ok()) {
        responder(text_response(500, body.error().text()));
        return;
    }
    route_from(*from, *caller, std::move(invoke).value(),
               [responder = std::move(responder)](InvokeReply reply) { responder(reply_response(std::move(reply))); });
}

void Bridge::handle_script_message(const WebViewIdentity* from, std::string_view body, std::string_view frame_origin,
                                   PostingFrame frame) {
    if (from == nullptr) return;
    // An opaque origin (a sandboxed or data: document) names no URL: no grant could match it,
    // whatever key it holds.
    if (!parse_url(frame_origin).ok()) return;

    const bool answered = frame == PostingFrame::main_frame;
    auto invoke = parse_script_message(body);
    if (!invoke.ok()) {
        if (answered) (void)m_host.evaluate_script(from->webview_label, console_error_script(invoke.error().text()));
        return;
    }
    invoke->origin_url = std::string(frame_origin);
    const auto caller = identify(*from, invoke->invoke_key);
    if (!caller) return;
    if (!answered) {
        // Its reply would run the main frame's callbacks, which are not the subframe's to
        // settle: the call is routed (and refused, unless its own origin is granted) unanswered.
        route_from(*from, *caller, std::move(invoke).value(), [](InvokeReply) {});
        return;
    }
    const std::uint32_t callback = invoke->callback;
    const std::uint32_t error = invoke->error;
    // The reply reaches the page as a script, which must not run in a document that came after
    // the caller's.
    route_from(*from, *caller, std::move(invoke).value(), [this, caller = *caller, callback, error](InvokeReply reply) {
        (void)deliver_now(caller, reply_script(reply, callback, error));
    });
}

std::vector<PageScript> Bridge::page_scripts(const PageScriptSettings& settings) const {
    std::vector<std::string> group_scripts;
    for (const auto& group : m_registry.groups()) group_scripts.push_back(group->page_script());
    return build_page_scripts(settings, m_keys, m_settings.trusted_origin, group_scripts);
}

}  // namespace zenak
