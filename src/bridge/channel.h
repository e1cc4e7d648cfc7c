// Channels: ordered streams of messages from the shell to one page callback. A command takes
// one as an argument (ChannelParam), whose value in the body is "__CHANNEL__:" and the
// callback id. Copies of a Channel share one channel; when the last copy is destroyed the
// page receives the end marker "{ end: true, index: N }", N being the number of messages sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_context.h"
#include "bridge/invoke.h"
#include "support/result.h"

namespace zenak {

inline constexpr std::string_view k_channel_prefix = "__CHANNEL__:";
// Messages at least this large go through the channel-data store instead of the script.
inline constexpr std::size_t k_channel_direct_json_limit = 8192;
inline constexpr std::size_t k_channel_direct_bytes_limit = 1024;

// "__CHANNEL__:" then an unsigned 32-bit decimal (one optional "+"). Otherwise fails with
// "invalid channel value `{value}`, expected a string in the `__CHANNEL__:ID` format".
Result<std::uint32_t> parse_channel_id(std::string_view value);

class Channel {
public:
    // A channel to callback `id` of the document `caller`; its messages are dropped once the
    // web view shows another document.
    Channel(CommandServices& services, CallerDocument caller, std::uint32_t id);

    std::uint32_t id() const;
    const std::string& webview_label() const;

    // Sends one message; thread-safe. The message's index is taken (and used up) even when
    // the send fails. Fails when the script cannot be handed to the web view: on the main
    // thread when the web view is gone, elsewhere when the event loop no longer runs. A
    // message for a document that is no longer shown is dropped, which is no failure.
    Result<void> send_json_text(std::string json_text);
    Result<void> send_json(const nlohmann::json& value);
    Result<void> send_bytes(Bytes bytes);

    // The number of messages sent so far (the next index).
    std::uint32_t sent() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// A channel argument of a command: the body member `key` must be a string (else the
// argument error, wrapped) of the channel form (else the invalid-channel-value text, not
// wrapped); the channel is bound to the calling web view.
struct ChannelParam {
    using value_type = Channel;
    std::string key;

    Result<Channel> read(const CommandContext& context) const;
};

}  // namespace zenak
