// The channel-data store: large channel messages wait here until the page fetches them with
// "plugin:__SHELL_CHANNEL__|fetch". Process-wide; one lock guards the table, the data id
// counter is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "bridge/command_group.h"
#include "bridge/invoke.h"

namespace zenak {

// The name of the internal group, and the whole name of its one command.
inline constexpr std::string_view k_channel_group = "__SHELL_CHANNEL__";
inline constexpr std::string_view k_channel_fetch_command = "plugin:__SHELL_CHANNEL__|fetch";
// The request header that names the data id to fetch.
inline constexpr std::string_view k_channel_id_header = "Shell-Channel-Id";

// A stored message: JSON text, or bytes.
struct JsonText {
    std::string text;
};
using ChannelPayload = std::variant<JsonText, Bytes>;

class ChannelDataStore {
public:
    // Stores `payload` under the next data id (0, 1, 2, ...) and returns the id.
    std::uint32_t store(ChannelPayload payload);
    // Removes and returns the payload under `id`; nothing when there is none.
    std::optional<ChannelPayload> take(std::uint32_t id);
    std::size_t size() const;

private:
    std::atomic<std::uint32_t> m_next_id{0};
    mutable std::mutex m_mutex;
    std::unordered_map<std::uint32_t, ChannelPayload> m_payloads;  // GUARDED_BY(m_mutex)
};

// The `__SHELL_CHANNEL__` group: `fetch` answers the payload whose id the `Shell-Channel-Id`
// header holds, removing it ("data not found" when there is none; "missing channel id header"
// when the header is missing, not a header string or not an unsigned 32-bit decimal).
std::shared_ptr<const CommandGroup> make_channel_group(std::shared_ptr<ChannelDataStore> store);

}  // namespace zenak
