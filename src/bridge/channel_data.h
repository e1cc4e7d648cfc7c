// The channel-data store: large channel messages wait here until the page fetches them with
// "plugin:__SHELL_CHANNEL__|fetch". Process-wide; one lock guards the table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "bridge/caller.h"
#include "bridge/command_group.h"
#include "bridge/invoke.h"
#include "bridge/resource_table.h"
#include "support/thread_annotations.h"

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

// Stored payloads are kept for the document whose channel they were sent on: ids are drawn at
// random, so no page can guess another's, and a fetch from any other document (another page
// that took over the web view, another web view) finds nothing.
class ChannelDataStore {
public:
    // Source of data ids; empty: the operating system's random source.
    explicit ChannelDataStore(ResourceIdSource ids = {});

    // Stores `payload` for `owner` under a fresh random id, drawing again while the id is
    // taken, and returns the id. If the random source fails the program stops.
    std::uint32_t store(ChannelPayload payload, CallerDocument owner);
    // Removes and returns the payload under `id` when `caller` is its owner; nothing when
    // there is none or it belongs to another document (which keeps it).
    std::optional<ChannelPayload> take(std::uint32_t id, const CallerDocument& caller);
    std::size_t size() const;

private:
    struct Entry {
        ChannelPayload payload;
        CallerDocument owner;
    };
    ResourceIdSource m_ids;
    mutable Mutex m_mutex;
    std::unordered_map<std::uint32_t, Entry> m_payloads GUARDED_BY(m_mutex);
};

// The `__SHELL_CHANNEL__` group: `fetch` answers the payload whose id the `Shell-Channel-Id`
// header holds, removing it ("data not found" when there is none for the calling document;
// "missing channel id header"
// when the header is missing, not a header string or not an unsigned 32-bit decimal).
std::shared_ptr<const CommandGroup> make_channel_group(std::shared_ptr<ChannelDataStore> store);

}  // namespace zenak
