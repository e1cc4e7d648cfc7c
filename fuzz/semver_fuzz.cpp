// Semantic versions: parsing hostile text never crashes; a parsed version writes back exactly
// the text it came from (the grammar has one spelling per version); the tagged form is the
// plain form after its leading "v"s; and precedence is a total order consistent with equality.
// The input is up to three newline-separated version texts, so the order is checked on pairs
// and triples.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "support/semver.h"

namespace {

using zenak::Version;

std::strong_ordering reversed(std::strong_ordering order) { return 0 <=> order; }

std::optional<Version> check_one(std::string_view text) {
    auto parsed = Version::parse(text);

    std::string_view untagged = text;
    while (!untagged.empty() && untagged.front() == 'v') untagged.remove_prefix(1);
    auto tagged = Version::parse_tagged(text);
    auto plain = untagged.size() == text.size() ? parsed : Version::parse(untagged);
    ZENAK_FUZZ_CHECK(tagged.ok() == plain.ok());
    if (tagged.ok()) ZENAK_FUZZ_CHECK(*tagged == *plain);

    if (!parsed.ok()) {
        ZENAK_FUZZ_CHECK(!parsed.error().text().empty());
        return std::nullopt;
    }
    const std::string written = parsed->to_string();
    ZENAK_FUZZ_CHECK(written == text);
    auto again = Version::parse(written);
    ZENAK_FUZZ_CHECK(again.ok() && *again == *parsed);
    ZENAK_FUZZ_CHECK((*parsed <=> *again) == 0);
    return *parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = zenak::fuzz::as_text(data, size);
    std::vector<Version> versions;
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = input.find('\n');
        if (auto v = check_one(input.substr(0, end))) versions.push_back(*v);
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }

    for (const Version& a : versions) {
        for (const Version& b : versions) {
            const auto ab = a <=> b;
            ZENAK_FUZZ_CHECK(ab == reversed(b <=> a));
            ZENAK_FUZZ_CHECK((ab == 0) == (a.to_string() == b.to_string()));
            ZENAK_FUZZ_CHECK((ab == 0) == (a == b));
            for (const Version& c : versions) {
                if (ab <= 0 && (b <=> c) <= 0) ZENAK_FUZZ_CHECK((a <=> c) <= 0);
            }
        }
    }
    return 0;
}
