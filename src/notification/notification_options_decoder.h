// Decoding of `NotificationOptions` through the bridge's JSON decoder, so that a bad `options`
// argument answers with the same texts as every other argument. Keys not listed are ignored;
// a string key or `schedule` may be null (absent); a null boolean, array, object or `id` is a
// type error.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/json_decode.h"
#include "notification/notification_options.h"
#include "support/result.h"

namespace zenak {

// "unknown every kind '{}'", quoting the text as sent.
Error unknown_every_kind(std::string_view sent);

template <>
struct JsonDecoder<ScheduleEveryKind> {
    static constexpr std::string_view expected = "a string";
    // Compared after converting to lower case: "twoWeeks" is "twoweeks".
    static Result<ScheduleEveryKind> decode(const nlohmann::json& value);
};

template <>
struct JsonDecoder<ScheduleIntervalFields> {
    static constexpr std::string_view expected = "struct ScheduleInterval";
    static Result<ScheduleIntervalFields> decode(const nlohmann::json& value);
};

// Exactly one of the keys "at", "interval", "every"; any other key fails.
template <>
struct JsonDecoder<NotificationSchedule> {
    static constexpr std::string_view expected = "enum Schedule";
    static Result<NotificationSchedule> decode(const nlohmann::json& value);
};

// `url` must parse as an absolute URL.
template <>
struct JsonDecoder<NotificationAttachment> {
    static constexpr std::string_view expected = "struct Attachment";
    static Result<NotificationAttachment> decode(const nlohmann::json& value);
};

template <>
struct JsonDecoder<NotificationOptions> {
    static constexpr std::string_view expected = "struct NotificationOptions";
    static Result<NotificationOptions> decode(const nlohmann::json& value);
};

}  // namespace zenak
