// Command arguments: how a command's declared argument is taken from the call body, and the
// texts of the failures. Every argument of every command is read through here.
//
// A required argument: an empty key fails with "command {} has an argument with no name with
// a non-optional value"; a bytes body with "command {} expected a value for key {} but the IPC
// call used a bytes payload"; a body that is not an object or lacks the key with "command {}
// missing required key {}"; a value that does not decode with the decoder's text. An optional
// argument: a bytes body fails as above; a missing member, a body that is not an object and
// null all leave it absent. Every failure is wrapped as
// "invalid args `{key}` for command `{command}`: {failure}".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_context.h"
#include "bridge/json_decode.h"
#include "support/result.h"

namespace zenak {

enum class Presence { required, optional };

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view failure);

// The raw value of argument `key`, or nullptr when an optional argument is absent. Errors are
// already wrapped in the invalid-args text.
Result<const nlohmann::json*> find_argument(const CommandContext& context, std::string_view key, Presence presence);

// A required argument decoded as T.
template <typename T>
struct Required {
    using value_type = T;
    std::string key;

    Result<T> read(const CommandContext& context) const {
        auto raw = find_argument(context, key, Presence::required);
        if (!raw.ok()) return raw.error();
        auto value = decode_json<T>(**raw);
        if (!value.ok()) return Error(invalid_args_text(key, context.command(), value.error().text()));
        return value;
    }
};

// An optional argument decoded as T; absent (or null) gives an empty optional.
template <typename T>
struct Optional {
    using value_type = std::optional<T>;
    std::string key;

    Result<std::optional<T>> read(const CommandContext& context) const {
        auto raw = find_argument(context, key, Presence::optional);
        if (!raw.ok()) return raw.error();
        if (*raw == nullptr) return std::optional<T>();
        auto value = decode_json<T>(**raw);
        if (!value.ok()) return Error(invalid_args_text(key, context.command(), value.error().text()));
        return std::optional<T>(std::move(value).value());
    }
};

}  // namespace zenak
