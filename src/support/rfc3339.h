// RFC 3339 date-times (section 5.6): "2024-05-01T10:00:00.5+02:00". The value keeps the local
// time and its UTC offset as written, so formatting gives back the same instant in the same
// offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace zenak {

struct DateTime {
    int year = 1970;               // 0..9999
    int month = 1;                 // 1..12
    int day = 1;                   // 1..length of the month
    int hour = 0;                  // 0..23
    int minute = 0;                // 0..59
    int second = 0;                // 0..59, or 60 for a leap second
    std::uint32_t nanosecond = 0;  // 0..999'999'999
    int offset_minutes = 0;        // local time minus UTC, -1439..1439

    bool operator==(const DateTime&) const = default;
};

// "T" and "Z" may also be lower case; "-00:00" (offset unknown) reads as UTC. Fraction digits
// past the ninth are dropped. Second 60 is accepted only where a leap second can be: the last
// minute of a month in UTC. The error text says what is wrong and at which offset.
Result<DateTime> parse_rfc3339(std::string_view text);

// Upper-case "T", a fraction only when not zero with its trailing zeros dropped, "Z" for a zero
// offset and a signed hours:minutes offset otherwise. A value outside the ranges above fails
// with "Failed to format date".
Result<std::string> format_rfc3339(const DateTime& value);

}  // namespace zenak
