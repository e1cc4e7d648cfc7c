// The regular-expression engine behind URL patterns. Input: a pattern, then optionally a line
// feed and a subject text (both UTF-8).
//
// Properties: compiling and matching never crash; the recorded group offsets point at "(" in
// the pattern; a match's spans lie inside the subject and there is one per group; and any
// text, written as a pattern of \u{...} escapes, compiles and matches itself whole, in both
// case modes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "support/regexp.h"

namespace {

using namespace zenak;

// Backtracking is exponential in the subject for some patterns, as in any ECMAScript engine,
// so arbitrary patterns only run against short subjects.
constexpr std::size_t k_max_pattern = 48;
constexpr std::size_t k_max_subject = 6;

void check_match(const Regexp& regexp, std::u32string_view subject) {
    auto match = regexp.exec(subject);
    if (!match) return;
    ZENAK_FUZZ_CHECK(match->size() == regexp.capture_count() + 1);
    ZENAK_FUZZ_CHECK((*match)[0].has_value());
    for (const auto& span : *match) {
        if (!span) continue;
        ZENAK_FUZZ_CHECK(span->start <= span->end && span->end <= subject.size());
    }
}

std::u32string escaped(std::u32string_view text) {
    std::u32string out;
    for (char32_t c : text) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(c));
        for (const char* p = buffer; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::as_text(data, size);
    const std::u32string pattern = fuzz::to_code_points(fuzz::take_line(rest));
    const std::u32string subject = fuzz::to_code_points(rest);

    for (RegexpCase mode : {RegexpCase::sensitive, RegexpCase::insensitive}) {
        if (pattern.size() <= k_max_pattern) {
            auto regexp = Regexp::compile(pattern, mode);
            if (regexp.ok()) {
                ZENAK_FUZZ_CHECK(regexp->group_offsets().size() == regexp->capture_count());
                for (std::size_t offset : regexp->group_offsets())
                    ZENAK_FUZZ_CHECK(offset < pattern.size() && pattern[offset] == U'(');
                if (subject.size() <= k_max_subject) check_match(*regexp, subject);
            } else {
                ZENAK_FUZZ_CHECK(!regexp.error().text().empty());
            }
        }

        // Code points the engine rejects as pattern characters (surrogates, beyond U+10FFFF)
        // never come out of the UTF-8 decoding above.
        auto literal = Regexp::compile(U"^" + escaped(subject) + U"$", mode);
        ZENAK_FUZZ_CHECK(literal.ok());
        auto whole = literal->exec(subject);
        ZENAK_FUZZ_CHECK(whole && (*whole)[0] && (*whole)[0]->start == 0 && (*whole)[0]->end == subject.size());
    }
    return 0;
}
