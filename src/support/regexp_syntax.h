// The regular-expression parser's output: a syntax tree and code-point sets. Internal to
// the regexp engine (regexp.cpp compiles the tree into a program).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/regexp.h"
#include "support/result.h"

namespace zenak::regexp_detail {

// A set of code points as sorted, disjoint, non-adjacent inclusive ranges.
class CodePointSet {
public:
    static CodePointSet of(char32_t c) { return range(c, c); }
    static CodePointSet range(char32_t first, char32_t last);

    void add(const CodePointSet& other);
    CodePointSet intersected(const CodePointSet& other) const;
    CodePointSet subtracted(const CodePointSet& other) const;
    CodePointSet complemented() const;
    // Adds the other case of every ASCII letter in the set.
    CodePointSet with_ascii_case_variants() const;

    bool contains(char32_t c) const;
    bool empty() const { return m_ranges.empty(); }
    const std::vector<std::pair<char32_t, char32_t>>& ranges() const { return m_ranges; }

private:
    void normalize();

    std::vector<std::pair<char32_t, char32_t>> m_ranges;
};

struct Node {
    enum class Kind {
        empty,
        set,          // one code point of `set`
        any,          // "." : any code point but a line terminator
        sequence,     // children in order
        alternation,  // children, tried in order
        group,        // children[0]; captures into `index` when index > 0
        repeat,       // children[0], between `min` and `max` times
        line_start,
        line_end,
        word_boundary,
        not_word_boundary,
        lookaround,     // children[0]; `behind`, `negated`
        backreference,  // to group `index` (named ones resolved after parsing)
    };

    Kind kind = Kind::empty;
    std::vector<std::unique_ptr<Node>> children;
    CodePointSet set;
    std::size_t index = 0;
    std::size_t min = 0;
    std::size_t max = 0;  // k_unbounded for no upper limit
    bool greedy = true;
    bool behind = false;
    bool negated = false;
    // For a backreference by name, until it is resolved.
    std::u32string name;

    static constexpr std::size_t k_unbounded = static_cast<std::size_t>(-1);
};

struct SyntaxTree {
    std::unique_ptr<Node> root;
    std::size_t capture_count = 0;
    std::vector<std::size_t> group_offsets;
};

Result<SyntaxTree> parse_regexp(std::u32string_view pattern, RegexpCase case_mode);

}  // namespace zenak::regexp_detail
