/*
 * Builds the options record from JSON through nested decoders: the record's decoder reads member
 * by member, the schedule and attachment types have decoders of their own, and a schedule hands
 * the value of its single key to one of three form decoders. The first error ends the decoding, so
 * the order of the reads decides which of several bad members is reported, and no half-filled
 * record gets out. Dates and URLs are parsed just to check them.
 */
#include "notification/notification_options_decoder.h"

#include <array>
#include <cctype>
#include <map>
#include <string>
#include <utility>

#include "support/iso8601.h"
#include "support/random.h"
#include "support/url.h"

namespace zenak {

namespace {

// The names must be in lower case, since the sent text is lowered before it is compared; an entry
// with a capital letter would never match.
constexpr std::array<std::pair<std::string_view, ScheduleEveryKind>, 8> k_every_kinds{{
    {"year", ScheduleEveryKind::Year},
    {"month", ScheduleEveryKind::Month},
    {"twoweeks", ScheduleEveryKind::TwoWeeks},
    {"week", ScheduleEveryKind::Week},
    {"day", ScheduleEveryKind::Day},
    {"hour", ScheduleEveryKind::Hour},
    {"minute", ScheduleEveryKind::Minute},
    {"second", ScheduleEveryKind::Second},
}};

// Without the cast to unsigned char, bytes above 127 would be negative where char is signed, and
// std::tolower is undefined for those.
std::string ascii_lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The date of an "at" schedule is kept as sent, but must read as a date-time.
Result<std::string> decode_date(const ObjectReader& reader) {
    // Fetched with find() so that the JSON member is still at hand when the error for a bad date
    // has to show the value.
    const nlohmann::json* member = reader.find("date");
    if (member == nullptr) return missing_field("date");
    auto text = ZENAK_TRY(decode_json<std::string>(*member));
    // A number has already failed above as a type error; a string such as "tomorrow" gets this far
    // and fails as an invalid value.
    if (!parse_iso8601(text).ok()) return invalid_value(*member, "an ISO 8601 date-time");
    return text;
}

// Receives the value under "at", not the schedule around it: {"at": {"date": D}} arrives as
// {"date": D} and gives D with both flags false.
Result<ScheduleAt> decode_at(const nlohmann::json& value) {
    auto reader = ZENAK_TRY(ObjectReader::open(value, "struct variant Schedule::At"));
    ScheduleAt at;
    at.date = ZENAK_TRY(decode_date(reader));
    at.repeating = ZENAK_TRY(reader.or_default<bool>("repeating", false));
    at.allow_while_idle = ZENAK_TRY(reader.or_default<bool>("allowWhileIdle", false));
    return at;
}

// The key "interval" occurs on two levels: {"interval": {"interval": {"hour": 9}}} arrives here as
// {"interval": {"hour": 9}}, and the inner object goes to the decoder of the calendar fields.
Result<ScheduleInterval> decode_interval(const nlohmann::json& value) {
    auto reader = ZENAK_TRY(ObjectReader::open(value, "struct variant Schedule::Interval"));
    ScheduleInterval interval;
    interval.interval = ZENAK_TRY(reader.required<ScheduleIntervalFields>("interval"));
    interval.allow_while_idle = ZENAK_TRY(reader.or_default<bool>("allowWhileIdle", false));
    return interval;
}

// In this form "interval" is the name of a kind, not an object: {"interval": "twoWeeks", "count":
// 2} gives TwoWeeks, 2 and false.
Result<ScheduleEvery> decode_every(const nlohmann::json& value) {
    auto reader = ZENAK_TRY(ObjectReader::open(value, "struct variant Schedule::Every"));
    ScheduleEvery every;
    every.interval = ZENAK_TRY(reader.required<ScheduleEveryKind>("interval"));
    every.count = ZENAK_TRY(reader.required<std::uint8_t>("count"));
    every.allow_while_idle = ZENAK_TRY(reader.or_default<bool>("allowWhileIdle", false));
    return every;
}

}  // namespace

Error unknown_every_kind(std::string_view sent) { return Error("unknown every kind '" + std::string(sent) + "'"); }

Result<ScheduleEveryKind> JsonDecoder<ScheduleEveryKind>::decode(const nlohmann::json& value) {
    const auto sent = ZENAK_TRY(decode_json<std::string>(value));
    // The lowered copy serves the comparison alone; the error below quotes what was sent, so
    // "Fortnight" keeps its capital.
    const std::string lower = ascii_lower(sent);
    for (const auto& [name, kind] : k_every_kinds) {
        if (lower == name) return kind;
    }
    return unknown_every_kind(sent);
}

// No field is required: {} decodes to a record with all of them absent, which is not the same as
// fields sent as 0.
Result<ScheduleIntervalFields> JsonDecoder<ScheduleIntervalFields>::decode(const nlohmann::json& value) {
    auto reader = ZENAK_TRY(ObjectReader::open(value, expected));
    ScheduleIntervalFields fields;
    fields.year = ZENAK_TRY(reader.optional<std::uint8_t>("year"));
    fields.month = ZENAK_TRY(reader.optional<std::uint8_t>("month"));
    fields.day = ZENAK_TRY(reader.optional<std::uint8_t>("day"));
    fields.weekday = ZENAK_TRY(reader.optional<std::uint8_t>("weekday"));
    fields.hour = ZENAK_TRY(reader.optional<std::uint8_t>("hour"));
    fields.minute = ZENAK_TRY(reader.optional<std::uint8_t>("minute"));
    fields.second = ZENAK_TRY(reader.optional<std::uint8_t>("second"));
    return fields;
}

Result<NotificationSchedule> JsonDecoder<NotificationSchedule>::decode(const nlohmann::json& value) {
    // Must come before the size test, because a plain string or number also has size 1 in this
    // JSON library and has no key to read.
    if (!value.is_object()) return invalid_type(value, expected);
    // An empty object would leave begin() with nothing to point at, and with both "at" and "every"
    // present the form would depend on the order of the keys.
    if (value.size() != 1) return invalid_value(value, "map with a single key");

    const auto member = value.begin();
    const std::string& key = member.key();
    const nlohmann::json& inner = member.value();
    if (key == "at") return NotificationSchedule(ZENAK_TRY(decode_at(inner)));
    if (key == "interval") return NotificationSchedule(ZENAK_TRY(decode_interval(inner)));
    if (key == "every") return NotificationSchedule(ZENAK_TRY(decode_every(inner)));
    return unknown_variant(key, {"at", "interval", "every"});
}

Result<NotificationAttachment> JsonDecoder<NotificationAttachment>::decode(const nlohmann::json& value) {
    auto reader = ZENAK_TRY(ObjectReader::open(value, expected));
    NotificationAttachment attachment;
    attachment.id = ZENAK_TRY(reader.required<std::string>("id"));
    attachment.url = ZENAK_TRY(reader.required<std::string>("url"));
    if (auto parsed = parse_url(attachment.url); !parsed.ok()) {
        // find() has a member to return here, as required() has already read the same key.
        return invalid_value(*reader.find("url"), parsed.error().text());
    }
    return attachment;
}

Result<NotificationOptions> JsonDecoder<NotificationOptions>::decode(const nlohmann::json& value) {
    auto reader = ZENAK_TRY(ObjectReader::open(value, expected));
    NotificationOptions options;

    // A member that is present, even as null, goes to required(); a number is drawn just for a
    // missing one.
    if (reader.find("id") != nullptr) {
        options.id = ZENAK_TRY(reader.required<std::int32_t>("id"));
    } else {
        // Never used on the desktop; a failing entropy source is no reason to refuse the call.
        options.id = static_cast<std::int32_t>(random_u32().value_or(0));
    }
    options.channel_id = ZENAK_TRY(reader.optional<std::string>("channelId"));
    options.title = ZENAK_TRY(reader.optional<std::string>("title"));
    options.body = ZENAK_TRY(reader.optional<std::string>("body"));
    options.schedule = ZENAK_TRY(reader.optional<NotificationSchedule>("schedule"));
    options.large_body = ZENAK_TRY(reader.optional<std::string>("largeBody"));
    options.summary = ZENAK_TRY(reader.optional<std::string>("summary"));
    options.action_type_id = ZENAK_TRY(reader.optional<std::string>("actionTypeId"));
    options.group = ZENAK_TRY(reader.optional<std::string>("group"));
    options.group_summary = ZENAK_TRY(reader.or_default<bool>("groupSummary", false));
    options.sound = ZENAK_TRY(reader.optional<std::string>("sound"));
    options.inbox_lines = ZENAK_TRY(reader.or_default<std::vector<std::string>>("inboxLines", {}));
    options.icon = ZENAK_TRY(reader.optional<std::string>("icon"));
    options.large_icon = ZENAK_TRY(reader.optional<std::string>("largeIcon"));
    options.icon_color = ZENAK_TRY(reader.optional<std::string>("iconColor"));
    options.attachments = ZENAK_TRY(reader.or_default<std::vector<NotificationAttachment>>("attachments", {}));
    if (const nlohmann::json* extra = reader.find("extra")) {
        // Checked as an object with any values; kept as sent.
        if (auto checked = decode_json<std::map<std::string, nlohmann::json>>(*extra); !checked.ok()) {
            return checked.error();
        }
        // When the member is missing, the record keeps the empty object it starts with, so `extra`
        // is an object either way.
        options.extra = *extra;
    }
    options.ongoing = ZENAK_TRY(reader.or_default<bool>("ongoing", false));
    options.auto_cancel = ZENAK_TRY(reader.or_default<bool>("autoCancel", false));
    options.silent = ZENAK_TRY(reader.or_default<bool>("silent", false));
    return options;
}

}  // namespace zenak
