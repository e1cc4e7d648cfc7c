// A command group for bridge tests, declared like any real group.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "bridge/arguments.h"
#include "bridge/command_group.h"

namespace zenak::testing {

// A JSON array text of exactly `size` bytes (size >= 4): ["xxx..."].
inline std::string json_array_of_size(std::size_t size) { return "[\"" + std::string(size - 4, 'x') + "\"]"; }

// The counter has shared ownership because the handlers outlive this call inside the group. A test
// that passes its own can read it after a call, and a null one is replaced here so that the
// handlers can count without a check. Echo and noargs are the handlers that count.
inline std::shared_ptr<const CommandGroup> make_probe_group(std::shared_ptr<std::atomic<int>> runs = nullptr) {
    if (!runs) runs = std::make_shared<std::atomic<int>>(0);
    std::vector<CommandSpec> commands;
    commands.push_back(command(
        "echo", Execution::sync,
        [runs](CommandContext&, std::string text, std::optional<std::uint32_t> count) -> CommandResult {
            ++*runs;
            // The ordered JSON type keeps text before count, so tests can compare the whole reply
            // as text. Count starts as null and is overwritten only when given, so the key is
            // present either way.
            nlohmann::ordered_json out = {{"text", text}, {"count", nullptr}};
            if (count) out["count"] = *count;
            return InvokeReply::json_text(out.dump());
        },
        Required<std::string>{"text"}, Optional<std::uint32_t>{"count"}));
    commands.push_back(command("noargs", Execution::sync, [runs](CommandContext&) -> CommandResult {
        ++*runs;
        return InvokeReply::json(nullptr);
    }));
    commands.push_back(command("bytes", Execution::sync, [](CommandContext&) -> CommandResult {
        return InvokeReply::bytes({0, 1, 255});
    }));
    commands.push_back(
        command("fail", Execution::sync, [](CommandContext&) -> CommandResult { return Error("probe failed"); }));
    // The reply text has exactly the requested length, which lets a test land on either side of a
    // length threshold.
    commands.push_back(command(
        "sized", Execution::sync,
        [](CommandContext&, std::uint32_t size) -> CommandResult {
            return InvokeReply::json_text(json_array_of_size(size));
        },
        Required<std::uint32_t>{"size"}));
    commands.push_back(command(
        "worker", Execution::async,
        [main = std::this_thread::get_id()](CommandContext&, std::string text) -> CommandResult {
            bool off_main = std::this_thread::get_id() != main;
            return InvokeReply::json(nlohmann::json{{"text", text}, {"offMain", off_main}});
        },
        Required<std::string>{"text"}));
    return std::make_shared<CommandGroup>("probe", std::move(commands));
}

}  // namespace zenak::testing
