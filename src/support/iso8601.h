// ISO 8601 date-times with a UTC offset, in the forms pages write besides RFC 3339: the basic
// format ("20300501T100000+0200"), offsets without a colon or without minutes ("+0100",
// "+01"), a comma before the fraction, minutes without seconds, and a space between date and
// time. Date and time are both basic or both extended.
#pragma once

#include <string_view>

#include "support/result.h"
#include "support/rfc3339.h"

namespace zenak {

// The date-time, its ranges checked as parse_rfc3339 checks them. Fails with "not an ISO 8601
// date-time with a UTC offset" when the text has none of the forms above.
Result<DateTime> parse_iso8601(std::string_view text);

}  // namespace zenak
