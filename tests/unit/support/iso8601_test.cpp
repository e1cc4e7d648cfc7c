#include "support/iso8601.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

TEST(Iso8601, ReadsTheFormsPagesWrite) {
    struct Case {
        std::string_view text;
        DateTime value;
    };
    const Case cases[] = {
        {"2030-05-01T10:00:00.5+02:00", {2030, 5, 1, 10, 0, 0, 500'000'000, 120}},
        {"20300501T100000Z", {2030, 5, 1, 10, 0, 0, 0, 0}},
        {"20300501T100000,25+0130", {2030, 5, 1, 10, 0, 0, 250'000'000, 90}},
        {"20300501T1000-05", {2030, 5, 1, 10, 0, 0, 0, -300}},
        {"2030-05-01T10:00:00+0100", {2030, 5, 1, 10, 0, 0, 0, 60}},
        {"2030-05-01T10:00:00-01", {2030, 5, 1, 10, 0, 0, 0, -60}},
        {"2030-05-01 10:00:00Z", {2030, 5, 1, 10, 0, 0, 0, 0}},
        {"2030-05-01T10:00Z", {2030, 5, 1, 10, 0, 0, 0, 0}},
        {"2030-05-01t10:00:00,5z", {2030, 5, 1, 10, 0, 0, 500'000'000, 0}},
        {"19901231T235960Z", {1990, 12, 31, 23, 59, 60, 0, 0}},
    };
    for (const auto& c : cases) {
        auto parsed = parse_iso8601(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().text();
        EXPECT_EQ(parsed.value(), c.value) << c.text;
    }
}

TEST(Iso8601, RefusesWhatIsNotADateTimeWithAnOffset) {
    const std::string_view cases[] = {
        "",
        "tomorrow",
        "2030-05-01",                 // no time
        "2030-05-01T10:00:00",        // no offset
        "2030-0501T10:00:00Z",        // half basic, half extended date
        "20300501T10:00:00Z",         // basic date, extended time
        "2030-05-01T1000Z",           // extended date, basic time
        "2030-05-01T10:00:00.Z",      // a fraction mark without digits
        "2030-05-01T10:00:00+1",      // one-digit offset
        "2030-05-01T10:00:00+01:0",   // offset minutes cut short
        "2030-05-01T10:00:00Z ",      // trailing text
        "2030-05-01_10:00:00Z",       // no date-time separator
        "2030-02-30T10:00:00Z",       // no such day
        "2030-05-01T24:00:00Z",       // no such hour
        "2030-05-01T10:00:00+24:00",  // offset out of range
        "2030-05-01T10:00:60Z",       // no leap second here
    };
    for (auto text : cases) EXPECT_FALSE(parse_iso8601(text).ok()) << text;
}

}  // namespace
}  // namespace zenak
