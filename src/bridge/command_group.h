// Command groups described as data: each group declares, in one table, its commands, how
// each runs (on the delivering thread or on the worker pool) and the arguments it takes by
// key. One decoder (bridge/arguments.h) reads every argument through these declarations, so
// the argument error texts come from one place.
//
//   CommandGroup group("updater", {
//       command("check", Execution::async, &check,
//               Optional<HeaderPairs>{"headers"}, Optional<std::uint64_t>{"timeout"}),
//       command("download", Execution::async, &download,
//               Required<std::uint32_t>{"rid"}, ChannelParam{"onEvent"}),
//   });
//
// where `check` is `Result<InvokeReply>(CommandContext&, std::optional<HeaderPairs>,
// std::optional<std::uint64_t>)`: the handler receives the decoded values in declaration
// order. Arguments are decoded on the delivering thread, in declaration order; the first
// failure answers the call and the handler does not run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/arguments.h"
#include "bridge/command_context.h"
#include "bridge/invoke.h"
#include "support/result.h"

namespace zenak {

enum class Execution {
    sync,   // runs to its end inside routing, on the main thread
    async,  // runs as a task on the worker pool; its reply reaches the page via the main thread
};

// What a command body returns: a result (InvokeReply::json / ::bytes, or an error value
// given as InvokeReply::error), or an Error whose text becomes a JSON string error.
using CommandResult = Result<InvokeReply>;

// The body of a call whose arguments have been decoded; runs once.
using BoundCommand = std::function<CommandResult()>;

struct CommandSpec {
    std::string name;
    Execution execution = Execution::sync;
    // Decodes the arguments from `context` and binds them to the handler. Fails with the
    // text the page receives.
    std::function<Result<BoundCommand>(CommandContext& context)> bind;
};

namespace command_detail {

template <typename Param>
using param_value_t = typename Param::value_type;

template <std::size_t I, typename Tuple, typename... Params>
Result<void> read_params(CommandContext& context, Tuple& values, const std::tuple<Params...>& params) {
    if constexpr (I == sizeof...(Params)) {
        return success();
    } else {
        auto value = std::get<I>(params).read(context);
        if (!value.ok()) return value.error();
        std::get<I>(values).emplace(std::move(value).value());
        return read_params<I + 1>(context, values, params);
    }
}

}  // namespace command_detail

// One row of a command table. `handler` is called as
// handler(CommandContext&, Params::value_type...) and returns CommandResult.
template <typename Handler, typename... Params>
CommandSpec command(std::string name, Execution execution, Handler handler, Params... params) {
    auto bind = [handler = std::move(handler),
                 params = std::make_tuple(std::move(params)...)](CommandContext& context) -> Result<BoundCommand> {
        using Values = std::tuple<std::optional<command_detail::param_value_t<Params>>...>;
        auto values = std::make_shared<Values>();
        auto read = command_detail::read_params<0>(context, *values, params);
        if (!read.ok()) return read.error();
        auto shared_context = std::make_shared<CommandContext>(context);
        return BoundCommand([handler, values, shared_context]() -> CommandResult {
            return std::apply(
                [&](auto&... value) -> CommandResult { return handler(*shared_context, std::move(*value)...); },
                *values);
        });
    };
    return CommandSpec{std::move(name), execution, std::move(bind)};
}

// The one-time initialisation of a group; receives the group's section of the configuration
// (JSON null when there is none). Its error names what went wrong; the registry adds the
// group's name.
using GroupSetup = std::function<Result<void>(const nlohmann::json& section)>;

class CommandGroup {
public:
    // `page_script` is the group's contribution to every page (empty: none); it is wrapped
    // in a function scope of its own when the page scripts are built.
    CommandGroup(std::string name, std::vector<CommandSpec> commands, std::string page_script = {},
                 GroupSetup setup = {});

    const std::string& name() const { return m_name; }
    const std::string& page_script() const { return m_page_script; }
    // nullptr when the group does not know `command`.
    const CommandSpec* find(std::string_view command) const;
    Result<void> setup(const nlohmann::json& section) const;

private:
    std::string m_name;
    std::vector<CommandSpec> m_commands;
    std::string m_page_script;
    GroupSetup m_setup;
};

}  // namespace zenak
