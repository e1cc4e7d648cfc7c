// Decoding the `options` of notify: every key with its type rules, the schedule forms, the
// attachment URL, and the texts a page receives when its options do not decode.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "notification/notification_options_decoder.h"

namespace zenak {
namespace {

using nlohmann::json;

// One options text and the complete error it must produce. The text has to be well-formed JSON,
// because json::parse throws on a syntax error before the decoder is reached.
struct RejectCase {
    const char* name;
    const char* options;  // JSON text
    const char* error;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class RejectedOptions : public testing::TestWithParam<RejectCase> {};

// Parsing and decoding are separate steps, and only the second is under test. The ASSERT ends the
// test when decoding succeeds, since there is then no error to read. The text is compared whole,
// so any change of wording in the decoder shows up here.
TEST_P(RejectedOptions, FailWithTheDecoderText) {
    const RejectCase& c = GetParam();
    const auto decoded = decode_json<NotificationOptions>(json::parse(c.options));
    ASSERT_FALSE(decoded.ok()) << c.options;
    EXPECT_EQ(decoded.error().text(), c.error);
}

// "invalid type" reports the wrong kind of JSON value, "invalid value" the right kind with content
// that cannot be taken. The numbers sit just past the limits: 2147483648 is one more than the
// largest i32, and 256 one more than the largest u8. A null is refused for booleans, the id,
// inboxLines and extra, although an absent key is fine there. A schedule object must hold exactly
// one form, so both none and two give the same text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedOptions,
    testing::Values(
        RejectCase{"NotAnObject", R"("T")", R"(invalid type: string "T", expected struct NotificationOptions)"},
        RejectCase{"NullOptions", "null", "invalid type: null, expected struct NotificationOptions"},
        RejectCase{"NullSilent", R"({"silent": null})", "invalid type: null, expected a boolean"},
        RejectCase{"StringOngoing", R"({"ongoing": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
        RejectCase{"NullId", R"({"id": null})", "invalid type: null, expected i32"},
        RejectCase{"IdAbove32Bits", R"({"id": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
        RejectCase{"FractionalId", R"({"id": 1.5})", "invalid type: floating point `1.5`, expected i32"},
        RejectCase{"NumericTitle", R"({"title": 5})", "invalid type: integer `5`, expected a string"},
        RejectCase{"NullInboxLines", R"({"inboxLines": null})", "invalid type: null, expected a sequence"},
        RejectCase{"NumberInInboxLines", R"({"inboxLines": ["a", 1]})", "invalid type: integer `1`, expected a string"},
        RejectCase{"NullExtra", R"({"extra": null})", "invalid type: null, expected a map"},
        RejectCase{"ArrayExtra", R"({"extra": [1]})", "invalid type: sequence, expected a map"},
        RejectCase{"AttachmentWithoutUrl", R"({"attachments": [{"id": "a"}]})", "missing field `url`"},
        RejectCase{"AttachmentWithBadUrl", R"({"attachments": [{"id": "a", "url": "not a url"}]})",
                   R"(invalid value: string "not a url", expected relative URL without a base)"},
        RejectCase{"EmptySchedule", R"({"schedule": {}})", "invalid value: map, expected map with a single key"},
        RejectCase{
            "TwoScheduleForms",
            R"({"schedule": {"every": {"interval": "day", "count": 1}, "at": {"date": "2030-01-01T00:00:00Z"}}})",
            "invalid value: map, expected map with a single key"},
        RejectCase{"UnknownScheduleForm", R"({"schedule": {"cron": {}}})",
                   "unknown variant `cron`, expected one of `at`, `interval`, `every`"},
        RejectCase{"ScheduleNotAnObject", R"({"schedule": "every"})",
                   R"(invalid type: string "every", expected enum Schedule)"},
        RejectCase{"AtWithoutDate", R"({"schedule": {"at": {"repeating": true}}})", "missing field `date`"},
        RejectCase{"AtWithBadDate", R"({"schedule": {"at": {"date": "tomorrow"}}})",
                   R"(invalid value: string "tomorrow", expected an ISO 8601 date-time)"},
        RejectCase{"AtWithNullRepeating",
                   R"({"schedule": {"at": {"date": "2030-01-01T00:00:00Z", "repeating": null}}})",
                   "invalid type: null, expected a boolean"},
        RejectCase{"IntervalFieldAbove255", R"({"schedule": {"interval": {"interval": {"hour": 256}}}})",
                   "invalid value: integer `256`, expected u8"},
        RejectCase{"IntervalWithoutFields", R"({"schedule": {"interval": {"allowWhileIdle": true}}})",
                   "missing field `interval`"},
        RejectCase{"UnknownEveryKindQuotedAsSent", R"({"schedule": {"every": {"interval": "Fortnight", "count": 1}}})",
                   "unknown every kind 'Fortnight'"},
        RejectCase{"EveryKindNotAString", R"({"schedule": {"every": {"interval": 7, "count": 1}}})",
                   "invalid type: integer `7`, expected a string"},
        RejectCase{"EveryWithoutCount", R"({"schedule": {"every": {"interval": "day"}}})", "missing field `count`"},
        RejectCase{"EveryNegativeCount", R"({"schedule": {"every": {"interval": "day", "count": -1}}})",
                   "invalid value: integer `-1`, expected u8"}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// Decodes a text that is expected to be valid. ASSERT_TRUE cannot be used in a function that
// returns a value, so a failure is recorded with EXPECT_TRUE and default options are returned; the
// caller then carries on and may report further mismatches that follow from the first. error() is
// read only when decoding failed, and value() only when it succeeded.
NotificationOptions decode_ok(const char* text) {
    auto decoded = decode_json<NotificationOptions>(json::parse(text));
    EXPECT_TRUE(decoded.ok()) << text << ": " << (decoded.ok() ? "" : decoded.error().text());
    return decoded.ok() ? std::move(decoded).value() : NotificationOptions{};
}

// ISO 8601 forms that are not RFC 3339 are dates too; the text is kept as sent.
TEST(NotificationOptionsDecoding, AtDatesInOtherIso8601FormsAreKeptAsSent) {
    // The forms differ in what they leave out: the first has no separators in date and time, the
    // second no colon in its offset, the third no seconds and a space where the T would be.
    for (std::string date : {"20300501T100000+0200", "2030-05-01T10:00:00+0100", "2030-05-01 10:00Z"}) {
        // The joined string is a temporary that lives to the end of this full expression, so the
        // pointer from c_str() stays valid for the whole call.
        const auto options = decode_ok((R"({"schedule": {"at": {"date": ")" + date + R"("}}})").c_str());
        // Neither flag was sent, so both are expected to be false. The date is compared as text,
        // which would expose any rewriting into a common form.
        EXPECT_EQ(options.schedule, NotificationSchedule(ScheduleAt{date, false, false})) << date;
    }
}

// Sends each key with a value that differs from its default, so a key that is skipped or stored in
// the wrong member makes a comparison fail.
TEST(NotificationOptionsDecoding, EveryKeyOfTheTable) {
    const auto options = decode_ok(R"({
        "id": -7, "channelId": "c", "title": "T", "body": "B",
        "schedule": {"at": {"date": "2030-05-01T10:00:00.5+02:00", "repeating": true}},
        "largeBody": "LB", "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true,
        "sound": "ding", "inboxLines": ["one", "two"], "icon": "i.png", "largeIcon": "L",
        "iconColor": "#fff", "attachments": [{"id": "a", "url": "https://example.com/a.png"}],
        "extra": {"k": [1, {"x": null}]}, "ongoing": true, "autoCancel": true, "silent": true})");
    // The id is signed, so a negative number is accepted.
    EXPECT_EQ(options.id, -7);
    EXPECT_EQ(options.channel_id, "c");
    EXPECT_EQ(options.title, "T");
    EXPECT_EQ(options.body, "B");
    // The fraction of a second and the offset survive because the text is not normalized. Only
    // `repeating` was sent, so the second flag is true and the third stays false.
    EXPECT_EQ(options.schedule, NotificationSchedule(ScheduleAt{"2030-05-01T10:00:00.5+02:00", true, false}));
    EXPECT_EQ(options.large_body, "LB");
    EXPECT_EQ(options.summary, "S");
    EXPECT_EQ(options.action_type_id, "A");
    EXPECT_EQ(options.group, "G");
    EXPECT_TRUE(options.group_summary);
    EXPECT_EQ(options.sound, "ding");
    EXPECT_EQ(options.inbox_lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(options.icon, "i.png");
    EXPECT_EQ(options.large_icon, "L");
    EXPECT_EQ(options.icon_color, "#fff");
    EXPECT_EQ(options.attachments, (std::vector<NotificationAttachment>{{"a", "https://example.com/a.png"}}));
    // The comparison is between JSON values, so the order of keys and spacing do not matter, but
    // the mixed array and the nested null must survive.
    EXPECT_EQ(options.extra, json::parse(R"({"k": [1, {"x": null}]})"));
    EXPECT_TRUE(options.ongoing);
    EXPECT_TRUE(options.auto_cancel);
    EXPECT_TRUE(options.silent);
}

// An empty object is valid input: no key at this level is required.
TEST(NotificationOptionsDecoding, AbsentKeysTakeTheirDefaults) {
    const auto options = decode_ok("{}");
    EXPECT_EQ(options.title, std::nullopt);
    EXPECT_EQ(options.body, std::nullopt);
    EXPECT_EQ(options.schedule, std::nullopt);
    EXPECT_TRUE(options.inbox_lines.empty());
    EXPECT_TRUE(options.attachments.empty());
    // An absent `extra` is an empty object and not null; nlohmann::json treats the two as
    // different values, so code that walks it needs no null case.
    EXPECT_EQ(options.extra, json::object());
    // One check for four flags: it fails as soon as any of them is true.
    EXPECT_FALSE(options.group_summary || options.ongoing || options.auto_cancel || options.silent);
}

// For the optional strings and the schedule, null means the same as leaving the key out. This is
// not a general rule: `silent`, `id`, `inboxLines` and `extra` reject null, as the cases of
// RejectedOptions show.
TEST(NotificationOptionsDecoding, NullStringsAndScheduleAreAbsent) {
    const auto options =
        decode_ok(R"({"icon": null, "title": null, "sound": null, "schedule": null, "channelId": null})");
    EXPECT_EQ(options.icon, std::nullopt);
    EXPECT_EQ(options.title, std::nullopt);
    EXPECT_EQ(options.sound, std::nullopt);
    EXPECT_EQ(options.schedule, std::nullopt);
}

// Key names are matched with their case. "Title" carries a number, which `title` would refuse with
// an error, so the successful decoding shows that the key was not read at all.
TEST(NotificationOptionsDecoding, KeysOutsideTheTableAreIgnored) {
    const auto options = decode_ok(R"({"body": "B", "dir": "rtl", "requireInteraction": true, "vibrate": [1, 2],
                                       "data": null, "Title": 5})");
    EXPECT_EQ(options.body, "B");
    EXPECT_EQ(options.title, std::nullopt);
}

// A spelling as a page may send it, and the kind it must decode to.
struct EveryCase {
    const char* sent;
    ScheduleEveryKind kind;
};

// Mixed, upper and lower case spellings all reach the same kinds. Case is ignored only for
// matching: an unknown kind is quoted in its error exactly as sent, as with "Fortnight" above.
TEST(NotificationOptionsDecoding, EveryKindsCompareInLowerCase) {
    const EveryCase cases[] = {
        {"twoWeeks", ScheduleEveryKind::TwoWeeks}, {"TWOWEEKS", ScheduleEveryKind::TwoWeeks},
        {"year", ScheduleEveryKind::Year},         {"Month", ScheduleEveryKind::Month},
        {"week", ScheduleEveryKind::Week},         {"DAY", ScheduleEveryKind::Day},
        {"hour", ScheduleEveryKind::Hour},         {"minute", ScheduleEveryKind::Minute},
        {"second", ScheduleEveryKind::Second},
    };
    for (const auto& c : cases) {
        // nlohmann::json reads a braced list as an object when each of its elements is a pair that
        // starts with a string; this is why every level has its own extra pair of braces. Dropping
        // one can turn an object into an array. The count of 255 is the largest a u8 holds and
        // must still be accepted.
        const json options{{"schedule", {{"every", {{"interval", c.sent}, {"count", 255}, {"allowWhileIdle", true}}}}}};
        const auto decoded = decode_json<NotificationOptions>(options);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a successful result. A failure here ends the test and skips the remaining
        // spellings.
        ASSERT_TRUE(decoded.ok()) << c.sent << ": " << decoded.error().text();
        EXPECT_EQ(decoded->schedule, NotificationSchedule(ScheduleEvery{c.kind, 255, true})) << c.sent;
    }
}

// The outer `interval` names the schedule form and the inner one holds its fields. Hour 8 and
// minute 0 are set, and a null day counts as not sent.
TEST(NotificationOptionsDecoding, IntervalFieldsAreOptional) {
    const auto options =
        decode_ok(R"({"schedule": {"interval": {"interval": {"hour": 8, "minute": 0, "day": null}}}})");
    // Only the two fields that were sent are filled in, the rest keep their defaults. Minute 0 is
    // assigned explicitly because a zero that was sent is a value, not an absent field.
    ScheduleInterval expected;
    expected.interval.hour = 8;
    expected.interval.minute = 0;
    EXPECT_EQ(options.schedule, NotificationSchedule(expected));
}

}  // namespace
}  // namespace zenak
