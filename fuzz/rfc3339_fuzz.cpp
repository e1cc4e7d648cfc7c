// RFC 3339 date-times: parsing hostile text never crashes; a parsed value formats, and the
// formatted text parses back to the same value and formats to the same text again. Values
// built from raw fields either fail to format or survive the same round trip.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "support/rfc3339.h"

namespace {

using zenak::DateTime;

void check_text(std::string_view text) {
    auto parsed = zenak::parse_rfc3339(text);
    if (!parsed.ok()) {
        ZENAK_FUZZ_CHECK(!parsed.error().text().empty());
        return;
    }
    auto formatted = zenak::format_rfc3339(*parsed);
    ZENAK_FUZZ_CHECK(formatted.ok());
    auto again = zenak::parse_rfc3339(*formatted);
    ZENAK_FUZZ_CHECK(again.ok() && *again == *parsed);
    auto formatted_again = zenak::format_rfc3339(*again);
    ZENAK_FUZZ_CHECK(formatted_again.ok() && *formatted_again == *formatted);
}

void check_fields(FuzzedDataProvider& provider) {
    DateTime t;
    // Mostly in range, sometimes anything, so both the accepted and the refused side are hit.
    const bool wild = provider.ConsumeBool();
    auto field = [&](int low, int high) {
        return wild ? provider.ConsumeIntegral<int>() : provider.ConsumeIntegralInRange<int>(low, high);
    };
    t.year = field(-1, 10000);
    t.month = field(0, 13);
    t.day = field(0, 32);
    t.hour = field(-1, 24);
    t.minute = field(-1, 60);
    t.second = field(-1, 61);
    t.nanosecond = provider.ConsumeIntegral<std::uint32_t>();
    if (!wild) t.nanosecond %= 1'000'000'001;
    t.offset_minutes = field(-1440, 1440);

    auto formatted = zenak::format_rfc3339(t);
    if (!formatted.ok()) {
        ZENAK_FUZZ_CHECK(formatted.error().text() == "Failed to format date");
        return;
    }
    auto parsed = zenak::parse_rfc3339(*formatted);
    // Second 60 formats anywhere but reads back only where a leap second can be.
    if (t.second != 60) ZENAK_FUZZ_CHECK(parsed.ok());
    if (parsed.ok()) ZENAK_FUZZ_CHECK(*parsed == t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_text(zenak::fuzz::as_text(data, size));
    FuzzedDataProvider provider(data, size);
    check_fields(provider);
    return 0;
}
