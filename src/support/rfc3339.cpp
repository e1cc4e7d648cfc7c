/*
 * Reads RFC 3339 text into a DateTime and writes a DateTime back as text. Parsing is a single
 * left-to-right pass: m_pos marks the next unread character, the helpers move it past characters
 * they accept, and the first failure returns at once with an offset in its message. The
 * leap-second test comes last because it needs the whole date, time and UTC offset. Formatting
 * starts with its own range check, since DateTime is a plain struct that a caller can fill with
 * any numbers.
 */
#include "support/rfc3339.h"

#include <chrono>
#include <cstdio>

namespace zenak {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Month and a day below 1 are ruled out before the casts to unsigned; year_month_day::ok() then
// applies the month's length, so 2024-02-29 passes and 2023-02-29 does not.
bool is_valid_date(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return false;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    return date.ok();
}

// A leap second is inserted after 23:59:59 UTC on the last day of a month.
bool is_leap_second_position(const DateTime& t) {
    using namespace std::chrono;
    const sys_days local_day{year(t.year) / month(static_cast<unsigned>(t.month)) / day(static_cast<unsigned>(t.day))};
    // Local time minus the offset gives UTC: 2017-01-01T00:59:60+01:00 becomes 2016-12-31 23:59, a
    // valid place. Seconds are left out, so the 60 cannot carry into the next minute.
    const sys_time<minutes> utc_minute = local_day + hours(t.hour) + minutes(t.minute) - minutes(t.offset_minutes);
    // floor rounds towards the past, which keeps the day right for times before 1970, where the
    // count is negative.
    const sys_days utc_day = floor<days>(utc_minute);
    if (utc_minute - utc_day != hours(23) + minutes(59)) return false;
    // The minute ends a month exactly when the next UTC day is the first of one; this avoids a
    // table of month lengths.
    return year_month_day(utc_day + days(1)).day() == day(1);
}

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    Result<DateTime> parse() {
        DateTime t;
        t.year = ZENAK_TRY(digits(4, "four digits of the year"));
        ZENAK_TRY_VOID(literal('-'));
        const std::size_t month_at = m_pos;
        t.month = ZENAK_TRY(digits(2, "two digits of the month"));
        ZENAK_TRY_VOID(literal('-'));
        const std::size_t day_at = m_pos;
        t.day = ZENAK_TRY(digits(2, "two digits of the day"));
        // The month is tested on its own first, so that a bad month is not reported as a bad day.
        // Both tests wait for the day's digits, hence the saved start offsets.
        if (t.month < 1 || t.month > 12) return out_of_range("month", t.month, month_at);
        if (!is_valid_date(t.year, t.month, t.day)) return out_of_range("day", t.day, day_at);

        if (peek() != 'T' && peek() != 't') return expected("'T'");
        ++m_pos;
        const std::size_t hour_at = m_pos;
        t.hour = ZENAK_TRY(digits(2, "two digits of the hour"));
        if (t.hour > 23) return out_of_range("hour", t.hour, hour_at);
        ZENAK_TRY_VOID(literal(':'));
        const std::size_t minute_at = m_pos;
        t.minute = ZENAK_TRY(digits(2, "two digits of the minute"));
        if (t.minute > 59) return out_of_range("minute", t.minute, minute_at);
        ZENAK_TRY_VOID(literal(':'));
        const std::size_t second_at = m_pos;
        t.second = ZENAK_TRY(digits(2, "two digits of the second"));
        if (t.second > 60) return out_of_range("second", t.second, second_at);

        if (peek() == '.') {
            ++m_pos;
            if (!is_digit(peek())) return expected("fraction digits");
            // Weight of the first fraction digit in nanoseconds: ".5" gives 500'000'000 and ".05"
            // gives 50'000'000. Nine digits add up to at most 999'999'999.
            std::uint32_t scale = 100'000'000;
            for (; is_digit(peek()); ++m_pos) {
                t.nanosecond += static_cast<std::uint32_t>(m_text[m_pos] - '0') * scale;
                scale /= 10;  // zero past the ninth digit: further digits add nothing
            }
        }

        if (peek() == 'Z' || peek() == 'z') {
            ++m_pos;
        } else if (peek() == '+' || peek() == '-') {
            const int sign = peek() == '-' ? -1 : 1;
            ++m_pos;
            const std::size_t offset_hour_at = m_pos;
            const int hours = ZENAK_TRY(digits(2, "two digits of the offset hours"));
            if (hours > 23) return out_of_range("offset hour", hours, offset_hour_at);
            ZENAK_TRY_VOID(literal(':'));
            const std::size_t offset_minute_at = m_pos;
            const int minutes = ZENAK_TRY(digits(2, "two digits of the offset minutes"));
            if (minutes > 59) return out_of_range("offset minute", minutes, offset_minute_at);
            // The sign covers hours and minutes together: "-05:30" gives -330.
            t.offset_minutes = sign * (hours * 60 + minutes);
        } else {
            return expected("time zone offset ('Z', '+' or '-')");
        }
        if (m_pos != m_text.size()) return Error("unexpected trailing characters at offset " + std::to_string(m_pos));

        if (t.second == 60 && !is_leap_second_position(t))
            return Error("second 60 at offset " + std::to_string(second_at) +
                         " is not a leap second: those end a month in UTC");
        return t;
    }

private:
    // The end of the text reads as '\0', which matches no digit, sign or separator looked for
    // here, so callers need no separate end test.
    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

    Error expected(std::string_view what) const {
        return Error("expected " + std::string(what) + " at offset " + std::to_string(m_pos));
    }

    static Error out_of_range(std::string_view what, int value, std::size_t at) {
        return Error(std::string(what) + " out of range at offset " + std::to_string(at) + ": " +
                     std::to_string(value));
    }

    // Takes exactly `count` digits. On failure m_pos rests on the offending character, so
    // "2024-5-01" reports offset 6, where the month's second digit is absent.
    Result<int> digits(int count, std::string_view what) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!is_digit(peek())) return expected(what);
            value = value * 10 + (m_text[m_pos] - '0');
            ++m_pos;
        }
        return value;
    }

    Result<void> literal(char c) {
        if (peek() != c) return expected(std::string("'") + c + "'");
        ++m_pos;
        return success();
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The year is tested before is_valid_date builds a std::chrono::year, whose range is far smaller
// than int's. These bounds also keep each printed field at its fixed width.
bool is_formattable(const DateTime& t) {
    return t.year >= 0 && t.year <= 9999 && is_valid_date(t.year, t.month, t.day) && t.hour >= 0 && t.hour <= 23 &&
           t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 60 && t.nanosecond <= 999'999'999 &&
           t.offset_minutes > -24 * 60 && t.offset_minutes < 24 * 60;
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) { return Parser(text).parse(); }

Result<std::string> format_rfc3339(const DateTime& t) {
    if (!is_formattable(t)) return Error("Failed to format date");
    char buffer[96];
    // With the fields in range this writes 19 characters, well within the buffer.
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                               t.minute, t.second);
    std::string out(buffer, static_cast<std::size_t>(length));
    if (t.nanosecond != 0) {
        // Padding to nine digits keeps the place value: 1'000'000 prints as ".001000000" and is
        // cut to ".001". A nonzero digit exists, so the cut stops before the point.
        std::snprintf(buffer, sizeof buffer, ".%09u", t.nanosecond);
        std::string fraction(buffer);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        out += fraction;
    }
    if (t.offset_minutes == 0) {
        out += 'Z';
    } else {
        // Dividing the magnitude keeps a minus sign out of both parts: -330 gives 5 and 30,
        // printed as "-05:30".
        const int magnitude = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
        std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", t.offset_minutes < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
        out += buffer;
    }
    return out;
}

}  // namespace zenak
