// A small regular-expression engine for the URL pattern matcher: the ECMAScript pattern
// syntax read with the "v" (unicode sets) flag, optionally case-insensitive, matching code
// points.
//
// Supported: alternation; capturing, named and non-capturing groups; the quantifiers
// * + ? {n} {n,} {n,m}, greedy and lazy; . ^ $ \b \B; lookahead and lookbehind; numbered
// and named backreferences; character classes with ranges, negation, nested classes and
// the set operations && and --; the escapes \d \D \s \S \w \W, control, \cX, \0, \xHH,
// \uHHHH, \u{H...} and the identity escapes the "v" flag allows.
// Not supported (compile fails with a text that says so): Unicode property escapes
// \p{...} \P{...}, string literals in classes \q{...}, and pattern modifiers (?i:...).
// Case-insensitive matching folds ASCII letters only.
//
// Matching backtracks on an explicit stack, so long inputs never exhaust the call stack;
// recursion depth is bounded by the nesting of lookarounds in the pattern.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace zenak {

namespace regexp_detail {
struct Program;
}

enum class RegexpCase { sensitive, insensitive };

// A capture's bounds as code-point offsets into the input.
struct RegexpSpan {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Element 0 is the whole match; element i the i-th capturing group, absent when the group
// took no part in the match.
using RegexpMatch = std::vector<std::optional<RegexpSpan>>;

class Regexp {
public:
    // Fails with a text naming the fault for a pattern that is not valid.
    static Result<Regexp> compile(std::u32string_view pattern, RegexpCase case_mode = RegexpCase::sensitive);

    // The leftmost match searching from the start of `input` (RegExp exec without the
    // global and sticky flags).
    std::optional<RegexpMatch> exec(std::u32string_view input) const;

    // Number of capturing groups, group 0 not counted.
    std::size_t capture_count() const;
    // The offset in the pattern of each capturing group's "(", in group order.
    const std::vector<std::size_t>& group_offsets() const;

private:
    explicit Regexp(std::shared_ptr<const regexp_detail::Program> program) : m_program(std::move(program)) {}

    // Immutable once compiled; copies share it and may match from any thread.
    std::shared_ptr<const regexp_detail::Program> m_program;
};

}  // namespace zenak
