/*
 * Keeps payloads under random ids and gives each out once, to the document it was stored for.
 * Channel sends put them in and the fetch command takes them out, both under the store's one lock.
 */
#include "bridge/channel_data.h"

#include "bridge/decimal.h"
#include "bridge/headers.h"

namespace zenak {

ChannelDataStore::ChannelDataStore(ResourceIdSource ids) : m_ids(std::move(ids)) {}

std::uint32_t ChannelDataStore::store(ChannelPayload payload, CallerDocument owner) {
    // The lock spans both the draw and the insertion, so no other thread can claim the same id in
    // between.
    MutexLock lock(m_mutex);
    // The check runs inside draw_unused_id, under this lock; the checker does not follow the
    // lock into a lambda.
    const std::uint32_t id = draw_unused_id(m_ids, [this](std::uint32_t candidate) {
        m_mutex.assert_held();
        return m_payloads.count(candidate) != 0;
    });
    m_payloads.emplace(id, Entry{std::move(payload), std::move(owner)});
    return id;
}

std::optional<ChannelPayload> ChannelDataStore::take(std::uint32_t id, const CallerDocument& caller) {
    MutexLock lock(m_mutex);
    auto it = m_payloads.find(id);
    // The owner matches only when label, document count and key holder are all equal. A mismatch
    // leaves the entry in place and looks to the caller just like an unknown id.
    if (it == m_payloads.end() || !(it->second.owner == caller)) return std::nullopt;
    ChannelPayload payload = std::move(it->second.payload);
    m_payloads.erase(it);
    return payload;
}

std::size_t ChannelDataStore::size() const {
    MutexLock lock(m_mutex);
    return m_payloads.size();
}

namespace {

CommandResult fetch(const CommandContext& context, ChannelDataStore& store) {
    const std::string* header = context.headers().find(k_channel_id_header);
    std::optional<std::uint32_t> id;
    if (header != nullptr && is_header_string(*header)) id = parse_u32_decimal(*header);
    if (!id) return Error("missing channel id header");

    auto payload = store.take(*id, context.caller());
    if (!payload) return Error("data not found");
    if (auto* json = std::get_if<JsonText>(&*payload)) return InvokeReply::json_text(std::move(json->text));
    return InvokeReply::bytes(std::get<Bytes>(std::move(*payload)));
}

}  // namespace

std::shared_ptr<const CommandGroup> make_channel_group(std::shared_ptr<ChannelDataStore> store) {
    std::vector<CommandSpec> commands;
    // The handler holds its own share of the store, which keeps it alive as long as the command
    // exists.
    commands.push_back(
        command("fetch", Execution::sync, [store](CommandContext& context) { return fetch(context, *store); }));
    return std::make_shared<CommandGroup>(std::string(k_channel_group), std::move(commands));
}

}  // namespace zenak
