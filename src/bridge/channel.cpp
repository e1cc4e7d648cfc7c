/*
 * Numbers the messages of a channel and hands them to the calling document as scripts. A send
 * first takes the next index from the shared state; a small message then travels inside the
 * script, while a larger one is parked in the channel-data store and the script makes the page
 * fetch it. Copies share one State, whose destructor sends the end marker, so the CommandServices
 * passed in must outlive the last copy.
 */
#include "bridge/channel.h"

#include <atomic>

#include "bridge/arguments.h"
#include "bridge/channel_data.h"
#include "bridge/decimal.h"
#include "bridge/reply_script.h"

namespace zenak {
namespace {

// The data id goes into the header that the fetch command reads; the channel id picks the
// callback. The response arrives later, so a small message sent afterwards can overtake it, and
// the index passed along still tells their order.
std::string fetch_script(std::uint32_t data_id, std::uint32_t channel_id, std::uint32_t index) {
    std::string script = "window.__SHELL_INTERNALS__.invoke('";
    script += k_channel_fetch_command;
    script += "', null, { headers: { '";
    script += k_channel_id_header;
    script += "': '";
    script += std::to_string(data_id);
    script += "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(";
    script += std::to_string(channel_id);
    script += ", { message: response, index: ";
    script += std::to_string(index);
    script += " })).catch(console.error)";
    return script;
}

}  // namespace

Result<std::uint32_t> parse_channel_id(std::string_view value) {
    if (value.starts_with(k_channel_prefix)) {
        if (auto id = parse_u32_decimal(value.substr(k_channel_prefix.size()))) return *id;
    }
    return Error("invalid channel value `" + std::string(value) + "`, expected a string in the `" +
                 std::string(k_channel_prefix) + "ID` format");
}

struct Channel::State {
    CommandServices* services;
    CallerDocument caller;
    std::uint32_t id;
    std::atomic<std::uint32_t> counter{0};

    // A send takes the counter's old value, so after messages 0, 1 and 2 the marker carries 3.
    // This runs on whichever thread drops the last copy, with nobody left to receive a delivery
    // error.
    ~State() {
        // The last holder let go: tell the page how many messages to expect.
        std::string argument = "{ end: true, index: " + std::to_string(counter.load()) + " }";
        (void)services->deliver(caller, reply_call(id, argument));
    }
};

Channel::Channel(CommandServices& services, CallerDocument caller, std::uint32_t id)
    : m_state(std::make_shared<State>()) {
    m_state->services = &services;
    m_state->caller = std::move(caller);
    m_state->id = id;
}

std::uint32_t Channel::id() const { return m_state->id; }
const std::string& Channel::webview_label() const { return m_state->caller.webview_label; }
std::uint32_t Channel::sent() const { return m_state->counter.load(); }

Result<void> Channel::send_json_text(std::string json_text) {
    const std::uint32_t index = m_state->counter.fetch_add(1);
    CommandServices& services = *m_state->services;
    // A text of 8191 bytes still goes inline; one of 8192 goes to the store.
    if (json_text.size() < k_channel_direct_json_limit) {
        std::string argument = "{ message: " + json_text + ", index: " + std::to_string(index) + " }";
        return services.deliver(m_state->caller, reply_call(m_state->id, argument));
    }
    std::uint32_t data_id = services.channel_data()->store(JsonText{std::move(json_text)}, m_state->caller);
    return services.deliver(m_state->caller, fetch_script(data_id, m_state->id, index));
}

Result<void> Channel::send_json(const nlohmann::json& value) { return send_json_text(to_json_text(value)); }

Result<void> Channel::send_bytes(Bytes bytes) {
    const std::uint32_t index = m_state->counter.fetch_add(1);
    CommandServices& services = *m_state->services;
    // In the script a byte takes up to three digits and a comma, so 1023 bytes can grow to about 4
    // KB of text.
    if (bytes.size() < k_channel_direct_bytes_limit) {
        std::string argument =
            "{ message: new Uint8Array(" + bytes_json_array(bytes) + ").buffer, index: " + std::to_string(index) + " }";
        return services.deliver(m_state->caller, reply_call(m_state->id, argument));
    }
    std::uint32_t data_id = services.channel_data()->store(std::move(bytes), m_state->caller);
    return services.deliver(m_state->caller, fetch_script(data_id, m_state->id, index));
}

Result<Channel> ChannelParam::read(const CommandContext& context) const {
    auto raw = find_argument(context, key, Presence::required);
    if (!raw.ok()) return raw.error();
    const nlohmann::json& value = **raw;
    if (!value.is_string())
        return Error(invalid_args_text(key, context.command(), invalid_type(value, "a string").text()));
    auto id = parse_channel_id(value.get_ref<const std::string&>());
    if (!id.ok()) return id.error();
    // From here on, dropping the channel sends its end marker: if a later argument of the command
    // fails to decode, the page gets one with index 0.
    return Channel(context.services(), context.caller(), id.value());
}

}  // namespace zenak
