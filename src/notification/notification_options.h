// The argument record of `notify`, as the page sends it under `options`. Every key is decoded
// and type-checked; the desktop then uses only title, body, icon and sound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zenak {

struct ScheduleAt {
    std::string date;  // an ISO 8601 date-time text, as sent
    bool repeating = false;
    bool allow_while_idle = false;
    bool operator==(const ScheduleAt&) const = default;
};

// Calendar fields of an "interval" schedule; each is absent or 0 to 255.
struct ScheduleIntervalFields {
    std::optional<std::uint8_t> year;
    std::optional<std::uint8_t> month;
    std::optional<std::uint8_t> day;
    std::optional<std::uint8_t> weekday;
    std::optional<std::uint8_t> hour;
    std::optional<std::uint8_t> minute;
    std::optional<std::uint8_t> second;
    bool operator==(const ScheduleIntervalFields&) const = default;
};

struct ScheduleInterval {
    ScheduleIntervalFields interval;
    bool allow_while_idle = false;
    bool operator==(const ScheduleInterval&) const = default;
};

enum class ScheduleEveryKind { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct ScheduleEvery {
    ScheduleEveryKind interval = ScheduleEveryKind::Day;
    std::uint8_t count = 0;
    bool allow_while_idle = false;
    bool operator==(const ScheduleEvery&) const = default;
};

// Exactly one of the three forms. The desktop never delays a notification for it.
using NotificationSchedule = std::variant<ScheduleAt, ScheduleInterval, ScheduleEvery>;

struct NotificationAttachment {
    std::string id;
    std::string url;  // parsed as a URL while decoding; kept as sent
    bool operator==(const NotificationAttachment&) const = default;
};

struct NotificationOptions {
    std::int32_t id = 0;  // random when the page sends none; never used on the desktop
    std::optional<std::string> channel_id;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<NotificationSchedule> schedule;
    std::optional<std::string> large_body;
    std::optional<std::string> summary;
    std::optional<std::string> action_type_id;
    std::optional<std::string> group;
    bool group_summary = false;
    std::optional<std::string> sound;
    std::vector<std::string> inbox_lines;
    std::optional<std::string> icon;
    std::optional<std::string> large_icon;
    std::optional<std::string> icon_color;
    std::vector<NotificationAttachment> attachments;
    nlohmann::json extra = nlohmann::json::object();
    bool ongoing = false;
    bool auto_cancel = false;
    bool silent = false;
};

}  // namespace zenak
