/*
 * Checks the RFC 3339 parser and formatter against each other and against fixed values. Accepted
 * texts are parsed, compared field by field as a DateTime, then formatted from that parsed value,
 * so one row covers both directions. Refused texts are compared by their full error message,
 * offset included. The last test skips the parser and hands the formatter DateTime values that no
 * valid text could produce.
 */
#include "support/rfc3339.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

TEST(Rfc3339, ParsesAndWritesBackInTheSameOffset) {
    struct Case {
        std::string_view text;
        // Filled in the order year, month, day, hour, minute, second, nanosecond, offset in
        // minutes. The time fields stay local to the offset and are not shifted to UTC:
        // 16:39:57-08:00 keeps hour 16 with offset -480, which is -8 * 60.
        DateTime value;
        // Kept apart from text because several spellings parse to one value but only one of them
        // is written back.
        std::string_view formatted;
    };
    // Fractions are scaled to nanoseconds, so .52 becomes 520'000'000. Digits past the ninth are
    // cut off, not rounded: .1234567899 gives 123'456'789. Second 60 is judged in UTC:
    // 2016-07-01T01:59:60+02:00 is 23:59:60 on 30 June there, the end of a month, and so is
    // accepted.
    const Case cases[] = {
        // RFC 3339, section 5.8.
        {"1985-04-12T23:20:50.52Z", {1985, 4, 12, 23, 20, 50, 520'000'000, 0}, "1985-04-12T23:20:50.52Z"},
        {"1996-12-19T16:39:57-08:00", {1996, 12, 19, 16, 39, 57, 0, -480}, "1996-12-19T16:39:57-08:00"},
        {"1990-12-31T23:59:60Z", {1990, 12, 31, 23, 59, 60, 0, 0}, "1990-12-31T23:59:60Z"},
        {"1990-12-31T15:59:60-08:00", {1990, 12, 31, 15, 59, 60, 0, -480}, "1990-12-31T15:59:60-08:00"},
        {"1937-01-01T12:00:27.87+00:20", {1937, 1, 1, 12, 0, 27, 870'000'000, 20}, "1937-01-01T12:00:27.87+00:20"},
        // A zero fraction is left out, trailing zeros are dropped.
        {"2024-05-01T10:00:00.500+02:00", {2024, 5, 1, 10, 0, 0, 500'000'000, 120}, "2024-05-01T10:00:00.5+02:00"},
        {"2024-05-01T10:00:00.000Z", {2024, 5, 1, 10, 0, 0, 0, 0}, "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00.000000001Z", {2024, 5, 1, 10, 0, 0, 1, 0}, "2024-05-01T10:00:00.000000001Z"},
        {"2024-05-01T10:00:00.1234567899Z", {2024, 5, 1, 10, 0, 0, 123'456'789, 0}, "2024-05-01T10:00:00.123456789Z"},
        // Lower-case separators; a zero offset in any spelling is written "Z".
        {"2024-05-01t10:00:00z", {2024, 5, 1, 10, 0, 0, 0, 0}, "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00+00:00", {2024, 5, 1, 10, 0, 0, 0, 0}, "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00-00:00", {2024, 5, 1, 10, 0, 0, 0, 0}, "2024-05-01T10:00:00Z"},
        {"2024-05-01T10:00:00-00:30", {2024, 5, 1, 10, 0, 0, 0, -30}, "2024-05-01T10:00:00-00:30"},
        {"2024-05-01T10:00:00+23:59", {2024, 5, 1, 10, 0, 0, 0, 1439}, "2024-05-01T10:00:00+23:59"},
        // Calendar edges.
        {"2024-02-29T00:00:00Z", {2024, 2, 29, 0, 0, 0, 0, 0}, "2024-02-29T00:00:00Z"},
        {"2000-02-29T00:00:00Z", {2000, 2, 29, 0, 0, 0, 0, 0}, "2000-02-29T00:00:00Z"},
        {"0000-01-01T00:00:00Z", {0, 1, 1, 0, 0, 0, 0, 0}, "0000-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59.999999999Z",
         {9999, 12, 31, 23, 59, 59, 999'999'999, 0},
         "9999-12-31T23:59:59.999999999Z"},
        // A leap second whose local date is the next month.
        {"2016-07-01T01:59:60+02:00", {2016, 7, 1, 1, 59, 60, 0, 120}, "2016-07-01T01:59:60+02:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_rfc3339(c.text);
        // The value is dereferenced below, so a failed parse has to end the test here.
        ASSERT_TRUE(parsed.ok()) << parsed.error().text();
        EXPECT_EQ(*parsed, c.value);
        auto formatted = format_rfc3339(*parsed);
        ASSERT_TRUE(formatted.ok());
        EXPECT_EQ(*formatted, c.formatted);
    }
}

TEST(Rfc3339, RejectsMalformedTextSayingWhatAndWhere) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Two kinds of offset appear. A missing character is reported where it was expected: in
    // "2024-5-01" the month's second digit is missing at 6. A number out of range is reported
    // where its field starts, so month 13 is at 5. In the last row, 23:59:60+01:00 is 22:59:60 in
    // UTC and ends no month, although its local time looks like a leap second.
    const Case cases[] = {
        {"", "expected four digits of the year at offset 0"},
        {"24-05-01T10:00:00Z", "expected four digits of the year at offset 2"},
        {"2024/05/01T10:00:00Z", "expected '-' at offset 4"},
        {"2024-5-01T10:00:00Z", "expected two digits of the month at offset 6"},
        {"2024-13-01T10:00:00Z", "month out of range at offset 5: 13"},
        {"2024-00-01T10:00:00Z", "month out of range at offset 5: 0"},
        {"2024-04-31T10:00:00Z", "day out of range at offset 8: 31"},
        {"2023-02-29T10:00:00Z", "day out of range at offset 8: 29"},
        {"1900-02-29T10:00:00Z", "day out of range at offset 8: 29"},
        {"2024-05-00T10:00:00Z", "day out of range at offset 8: 0"},
        {"2024-05-01", "expected 'T' at offset 10"},
        {"2024-05-01 10:00:00Z", "expected 'T' at offset 10"},
        {"2024-05-01T24:00:00Z", "hour out of range at offset 11: 24"},
        {"2024-05-01T10:60:00Z", "minute out of range at offset 14: 60"},
        {"2024-05-01T10:00:61Z", "second out of range at offset 17: 61"},
        {"2024-05-01T10:00Z", "expected ':' at offset 16"},
        {"2024-05-01T10:00:00", "expected time zone offset ('Z', '+' or '-') at offset 19"},
        {"2024-05-01T10:00:00.Z", "expected fraction digits at offset 20"},
        {"2024-05-01T10:00:00,5Z", "expected time zone offset ('Z', '+' or '-') at offset 19"},
        {"2024-05-01T10:00:00+0200", "expected ':' at offset 22"},
        {"2024-05-01T10:00:00+2:00", "expected two digits of the offset hours at offset 21"},
        {"2024-05-01T10:00:00+24:00", "offset hour out of range at offset 20: 24"},
        {"2024-05-01T10:00:00+02:60", "offset minute out of range at offset 23: 60"},
        {"2024-05-01T10:00:00Z ", "unexpected trailing characters at offset 20"},
        {"2024-05-01T10:00:00+02:00[Europe/Paris]", "unexpected trailing characters at offset 25"},
        {"2024-05-01T10:00:60Z", "second 60 at offset 17 is not a leap second: those end a month in UTC"},
        {"1990-12-31T23:59:60+01:00", "second 60 at offset 17 is not a leap second: those end a month in UTC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_rfc3339(c.text);
        ASSERT_FALSE(parsed.ok());
        // The whole text is compared, so rewording a parser message means changing its row here.
        EXPECT_EQ(parsed.error().text(), c.error);
    }
}

TEST(Rfc3339, RefusesToFormatValuesOutsideTheForm) {
    const DateTime valid{2024, 5, 1, 10, 0, 0, 0, 0};
    // Shows that the starting value formats, so a refusal below can only come from the one field
    // that was changed.
    ASSERT_TRUE(format_rfc3339(valid).ok());
    // Changes a copy, which leaves valid intact and makes each entry differ from it in a single
    // field.
    auto with = [&](auto change) {
        DateTime t = valid;
        change(t);
        return t;
    };
    // Several entries sit one step past the limit: nanosecond 1'000'000'000 is a full second, and
    // an offset of 1440 minutes is a full day, where +23:59, or 1439, is still accepted when
    // parsed.
    const DateTime invalid[] = {
        with([](DateTime& t) { t.year = 10000; }),
        with([](DateTime& t) { t.year = -1; }),
        with([](DateTime& t) { t.month = 13; }),
        with([](DateTime& t) { t.day = 32; }),
        with([](DateTime& t) { t.hour = 24; }),
        with([](DateTime& t) { t.second = 61; }),
        with([](DateTime& t) { t.nanosecond = 1'000'000'000; }),
        with([](DateTime& t) { t.offset_minutes = 24 * 60; }),
        with([](DateTime& t) { t.offset_minutes = -24 * 60; }),
    };
    for (const auto& t : invalid) {
        auto formatted = format_rfc3339(t);
        ASSERT_FALSE(formatted.ok()) << *formatted;
        // The formatter gives one fixed text whichever field is wrong, unlike the parser.
        EXPECT_EQ(formatted.error().text(), "Failed to format date");
    }
}

}  // namespace
}  // namespace zenak
