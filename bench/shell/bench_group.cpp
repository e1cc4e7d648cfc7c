/*
 * Builds the "bench" command group, whose commands answer with payloads of a requested size or
 * stream them over a channel. The commands that take a size pass it through checked_size before
 * building anything. The two reply commands then draw on one process-wide cache guarded by a
 * mutex, while the stream makes its own message for each call. The list of full command names at
 * the end has to be kept in step with the group by hand.
 */
#include "bench_group.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "bridge/channel.h"
#include "payloads.h"

namespace zenak::bench {

namespace {

// Payloads are made once per size: the bench measures delivery, not generation.
class PayloadCache {
public:
    // The reference outlives the lock. That holds because entries are neither changed nor erased,
    // and inserting into a std::map leaves the existing ones where they are.
    const std::string& json(std::size_t size) {
        std::lock_guard lock(m_mutex);
        auto found = m_json.find(size);
        if (found == m_json.end()) found = m_json.emplace(size, make_json_payload(size)).first;
        return found->second;
    }
    const Bytes& bytes(std::size_t size) {
        std::lock_guard lock(m_mutex);
        auto found = m_bytes.find(size);
        if (found == m_bytes.end()) found = m_bytes.emplace(size, make_bytes_payload(size)).first;
        return found->second;
    }

private:
    std::mutex m_mutex;
    std::map<std::size_t, std::string> m_json;  // GUARDED_BY(m_mutex); entries never move
    std::map<std::size_t, Bytes> m_bytes;       // GUARDED_BY(m_mutex)
};

// Created on first use; the language makes that first call safe across threads.
PayloadCache& cache() {
    static PayloadCache instance;
    return instance;
}

// 64 MiB, or 67108864 bytes; exactly that size is still accepted.
constexpr std::uint64_t k_max_size = 64u << 20;

// The smallest JSON array the payload builder makes is an empty string in brackets, 4 bytes, so 3
// is refused.
Result<std::size_t> checked_size(std::uint64_t size) {
    if (size < 4 || size > k_max_size) return Error("size out of range");
    return static_cast<std::size_t>(size);
}

}  // namespace

std::shared_ptr<const CommandGroup> make_bench_group() {
    return std::make_shared<const CommandGroup>(
        "bench",
        std::vector<CommandSpec>{
            command(
                "reply_json", Execution::sync,
                [](CommandContext&, std::uint64_t size) -> CommandResult {
                    const std::size_t checked = ZENAK_TRY(checked_size(size));
                    return InvokeReply::json_text(cache().json(checked));
                },
                Required<std::uint64_t>{"size"}),
            command(
                "reply_bytes", Execution::sync,
                [](CommandContext&, std::uint64_t size) -> CommandResult {
                    const std::size_t checked = ZENAK_TRY(checked_size(size));
                    return InvokeReply::bytes(cache().bytes(checked));
                },
                Required<std::uint64_t>{"size"}),
            // The worker hop and the post back of an asynchronous command, with nothing to do.
            command("async_null", Execution::async,
                    [](CommandContext&) -> CommandResult { return InvokeReply::json_text("null"); }),
            command(
                "stream", Execution::async,
                [](CommandContext&, Channel channel, std::uint64_t size, std::uint32_t count) -> CommandResult {
                    const std::size_t checked = ZENAK_TRY(checked_size(size));
                    // Built once before the loop and reused for each send.
                    const std::string message = make_json_string(checked);
                    for (std::uint32_t i = 0; i < count; ++i) { ZENAK_TRY_VOID(channel.send_json_text(message)); }
                    return InvokeReply::json_text("null");
                },
                ChannelParam{"onMessage"}, Required<std::uint64_t>{"size"}, Required<std::uint32_t>{"count"}),
        });
}

// BenchAccess compares these whole names, so a command added above but not here is judged under
// its own name by the product's policy.
std::vector<std::string> bench_command_names() {
    return {"plugin:bench|reply_json", "plugin:bench|reply_bytes", "plugin:bench|async_null", "plugin:bench|stream"};
}

}  // namespace zenak::bench
