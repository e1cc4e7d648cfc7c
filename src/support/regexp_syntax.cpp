/*
 * Parses a pattern by recursive descent into the tree of nodes that the compiler walks.
 * Alternatives contain terms, terms contain an atom with its quantifier, and groups lead back to
 * alternatives. Character classes leave no tree behind: their ranges and set operations are worked
 * out during parsing, so a node receives one finished CodePointSet. The first error is recorded
 * and the position moved to the end of the pattern, which makes the loops stop while empty results
 * travel back up. Backreferences are resolved last, once all groups are known.
 */
#include "support/regexp_syntax.h"

#include "support/unicode_identifier.h"

#include <algorithm>
#include <map>
#include <optional>

namespace zenak::regexp_detail {

// ---------------------------------------------------------------------------------------
// Code-point sets

CodePointSet CodePointSet::range(char32_t first, char32_t last) {
    // Expects first <= last. The class parser rejects reversed ranges before it gets here.
    CodePointSet set;
    set.m_ranges.emplace_back(first, last);
    return set;
}

// Restores the rule the other methods rely on: ranges are sorted, do not overlap and do not touch.
// The + 1 also joins neighbours, so a-c and d-f become a-f.
void CodePointSet::normalize() {
    std::sort(m_ranges.begin(), m_ranges.end());
    std::vector<std::pair<char32_t, char32_t>> merged;
    for (const auto& r : m_ranges) {
        if (!merged.empty() && r.first <= merged.back().second + 1) {
            merged.back().second = std::max(merged.back().second, r.second);
        } else {
            merged.push_back(r);
        }
    }
    m_ranges = std::move(merged);
}

void CodePointSet::add(const CodePointSet& other) {
    m_ranges.insert(m_ranges.end(), other.m_ranges.begin(), other.m_ranges.end());
    normalize();
}

// Walks the gaps, with `next` as the first code point not yet dealt with. For 0-9 the result is 0
// to 0x2F and 0x3A to 0x10FFFF; for the empty set it is the full range. Sorted ranges without
// overlap are required, or gaps would be invented.
CodePointSet CodePointSet::complemented() const {
    CodePointSet out;
    char32_t next = 0;
    for (const auto& [first, last] : m_ranges) {
        // This test also keeps `first - 1` from wrapping when a range begins at 0.
        if (first > next) out.m_ranges.emplace_back(next, first - 1);
        next = last + 1;
    }
    if (next <= 0x10FFFF) out.m_ranges.emplace_back(next, 0x10FFFF);
    return out;
}

CodePointSet CodePointSet::intersected(const CodePointSet& other) const {
    CodePointSet out;
    // Compares each pair of ranges and keeps the overlap: a-m with g-z leaves g-m. Ranges without
    // a common part give first > last and are dropped.
    for (const auto& a : m_ranges) {
        for (const auto& b : other.m_ranges) {
            char32_t first = std::max(a.first, b.first);
            char32_t last = std::min(a.second, b.second);
            if (first <= last) out.m_ranges.emplace_back(first, last);
        }
    }
    out.normalize();
    return out;
}

CodePointSet CodePointSet::subtracted(const CodePointSet& other) const { return intersected(other.complemented()); }

// Adds the other case of each ASCII letter and leaves the rest as it is. The range X-c gains x-z
// and A-C, while the punctuation between Z and a has no counterpart.
CodePointSet CodePointSet::with_ascii_case_variants() const {
    CodePointSet out = *this;
    CodePointSet upper = intersected(range('A', 'Z'));
    CodePointSet lower = intersected(range('a', 'z'));
    for (const auto& [first, last] : upper.m_ranges) out.m_ranges.emplace_back(first + 0x20, last + 0x20);
    for (const auto& [first, last] : lower.m_ranges) out.m_ranges.emplace_back(first - 0x20, last - 0x20);
    out.normalize();
    return out;
}

bool CodePointSet::contains(char32_t c) const {
    // Finds the first range that starts after `c`. As ranges are sorted and apart, the one before
    // it is the only range that can hold `c`.
    auto it = std::upper_bound(m_ranges.begin(), m_ranges.end(), c,
                               [](char32_t value, const std::pair<char32_t, char32_t>& r) { return value < r.first; });
    if (it == m_ranges.begin()) return false;
    --it;
    return c <= it->second;
}

namespace {

// ---------------------------------------------------------------------------------------
// Parser

CodePointSet digit_set() { return CodePointSet::range('0', '9'); }

// Must name the same characters as is_word_character() in the matcher, or \w and \b would disagree
// about where a word ends.
CodePointSet word_set() {
    CodePointSet set = CodePointSet::range('a', 'z');
    set.add(CodePointSet::range('A', 'Z'));
    set.add(digit_set());
    set.add(CodePointSet::of('_'));
    return set;
}

CodePointSet space_set() {
    CodePointSet set = CodePointSet::range(0x09, 0x0D);
    for (char32_t c : {0x20, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF})
        set.add(CodePointSet::of(c));
    set.add(CodePointSet::range(0x2000, 0x200A));
    return set;
}

// Characters with a meaning of their own outside classes. A backslash before one yields the
// character itself.
bool is_syntax_character(char32_t c) {
    return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}

// These cannot stand bare inside a class under the "v" flag; a literal one needs a backslash.
bool is_class_set_syntax_character(char32_t c) {
    return std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
}

// Punctuation that may be escaped inside a class although the same escape is an error outside:
// [\&] is valid, \& as an atom is not.
bool is_class_set_reserved_punctuator(char32_t c) {
    return std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos;
}

// One of these alone is a plain class member, but two in a row are refused: [!] is valid and [!!]
// is not.
bool is_double_punctuator_character(char32_t c) {
    return std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
}

// Gives -1 for anything that is no hex digit, including the value peek() returns at the end of the
// pattern.
int hex_digit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

bool is_name_start(char32_t c) { return c == '$' || c == '_' || is_unicode_identifier_start(c); }

bool is_name_part(char32_t c) { return c == '$' || c == 0x200C || c == 0x200D || is_unicode_identifier_part(c); }

// Holds the position in one pattern and the first error. Parsing methods return null or nothing
// after recording an error through fail(), apart from a few helpers that leave it to their caller
// to decide whether a missing item is one.
class Parser {
public:
    Parser(std::u32string_view pattern, RegexpCase case_mode)
        : m_pattern(pattern), m_ignore_case(case_mode == RegexpCase::insensitive) {}

    Result<SyntaxTree> parse() {
        auto root = parse_disjunction();
        // Tested before `root` is used, which is null after an error. Without an error parsing
        // stops at the end or at a ")" that no group has claimed, as in "a)b".
        if (!m_error.empty()) return Error(m_error);
        if (!at_end()) return fail_result("unmatched ')'");
        if (auto resolved = resolve_backreferences(*root); !resolved.ok()) return resolved.error();
        SyntaxTree tree;
        tree.root = std::move(root);
        tree.capture_count = m_capture_count;
        tree.group_offsets = std::move(m_group_offsets);
        return tree;
    }

private:
    bool at_end() const { return m_pos >= m_pattern.size(); }
    char32_t peek(std::size_t ahead = 0) const {
        // The value given past the end lies above 0x10FFFF, so it equals no code point of a
        // pattern and comparisons need no separate end test.
        return m_pos + ahead < m_pattern.size() ? m_pattern[m_pos + ahead] : char32_t(-1);
    }
    bool eat(char32_t c) {
        if (peek() != c) return false;
        ++m_pos;
        return true;
    }
    bool eat(std::u32string_view text) {
        // Near the end substr() yields a shorter piece, which differs from `text`, so nothing is
        // consumed.
        if (m_pattern.substr(m_pos, text.size()) != text) return false;
        m_pos += text.size();
        return true;
    }
    // Keeps the first message, which is the one closest to the fault, and jumps to the end so that
    // loops testing for more input finish. The null result lets node-returning methods end with
    // "return fail(...)"; the others call it and return nothing.
    std::unique_ptr<Node> fail(std::string text) {
        if (m_error.empty()) m_error = "Invalid regular expression: " + text;
        m_pos = m_pattern.size();
        return nullptr;
    }
    Error fail_result(std::string text) { return Error("Invalid regular expression: " + text); }
    bool failed() const { return !m_error.empty(); }

    static std::unique_ptr<Node> make(Node::Kind kind) {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        return node;
    }
    std::unique_ptr<Node> make_set(CodePointSet set) const {
        auto node = make(Node::Kind::set);
        // Case is settled here, at parse time: with the insensitive mode "a" becomes the set of A
        // and a, and the matcher needs no folding for it.
        node->set = m_ignore_case ? set.with_ascii_case_variants() : std::move(set);
        return node;
    }

    std::unique_ptr<Node> parse_disjunction() {
        auto first = parse_alternative();
        // A lone alternative is returned without a wrapper. Regexp::compile() depends on this to
        // see a leading ^ directly under the root.
        if (peek() != '|') return first;
        auto node = make(Node::Kind::alternation);
        node->children.push_back(std::move(first));
        while (!failed() && eat(U'|')) node->children.push_back(parse_alternative());
        return failed() ? nullptr : std::move(node);
    }

    std::unique_ptr<Node> parse_alternative() {
        // May end up without children, as for "a|" or "()"; an empty sequence matches the empty
        // string.
        auto node = make(Node::Kind::sequence);
        while (!failed() && !at_end() && peek() != '|' && peek() != ')') {
            auto term = parse_term();
            if (!term) return nullptr;
            node->children.push_back(std::move(term));
        }
        return failed() ? nullptr : std::move(node);
    }

    std::unique_ptr<Node> parse_term() {
        char32_t c = peek();
        if (c == '^') {
            ++m_pos;
            return no_quantifier(make(Node::Kind::line_start));
        }
        if (c == '$') {
            ++m_pos;
            return no_quantifier(make(Node::Kind::line_end));
        }
        // \b and \B are caught here because parse_character_escape() does not know them. Inside a
        // class \b has another meaning, see parse_class_set_character().
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            bool boundary = peek(1) == 'b';
            m_pos += 2;
            return no_quantifier(make(boundary ? Node::Kind::word_boundary : Node::Kind::not_word_boundary));
        }
        if (c == '(' && peek(1) == '?') {
            // The fourth character separates a lookbehind, (?<= or (?<!, from a named group such
            // as (?<year>...), which parse_group() handles.
            bool behind = peek(2) == '<' && (peek(3) == '=' || peek(3) == '!');
            bool ahead = peek(2) == '=' || peek(2) == '!';
            if (ahead || behind) {
                auto node = make(Node::Kind::lookaround);
                node->behind = behind;
                node->negated = behind ? peek(3) == '!' : peek(2) == '!';
                m_pos += behind ? 4 : 3;
                auto body = parse_disjunction();
                if (!body) return nullptr;
                if (!eat(U')')) return fail("unterminated group");
                node->children.push_back(std::move(body));
                return no_quantifier(std::move(node));
            }
        }
        auto atom = parse_atom();
        if (!atom) return nullptr;
        return parse_quantifier(std::move(atom));
    }

    // Assertions consume no input and may not be repeated here, so ^* and (?=a)+ are errors.
    std::unique_ptr<Node> no_quantifier(std::unique_ptr<Node> node) {
        char32_t c = peek();
        if (c == '*' || c == '+' || c == '?' || c == '{') return fail("nothing to repeat");
        return node;
    }

    // Returns nothing, without recording an error, when no digit follows: that is a fault after
    // "{" but means no upper limit after the comma. The highest value returned is k_unbounded - 1,
    // so a written count is never taken for the unbounded marker.
    std::optional<std::size_t> parse_decimal() {
        if (!(peek() >= '0' && peek() <= '9')) return std::nullopt;
        std::size_t value = 0;
        while (peek() >= '0' && peek() <= '9') {
            std::size_t digit = peek() - '0';
            // Saturate: counts beyond any input length behave alike.
            value = value > (Node::k_unbounded - 1 - digit) / 10 ? Node::k_unbounded - 1 : value * 10 + digit;
            ++m_pos;
        }
        return value;
    }

    // Wraps the atom in a repeat node, or returns it unchanged when no quantifier follows. a{3}
    // gives 3 to 3, a{3,} gives 3 to unbounded, and a{2,5}? gives 2 to 5 with `greedy` false. A
    // second quantifier, as in a**, is left for the next term, where parse_atom() refuses it.
    std::unique_ptr<Node> parse_quantifier(std::unique_ptr<Node> atom) {
        std::size_t min = 0;
        std::size_t max = 0;
        char32_t c = peek();
        if (c == '*') {
            min = 0, max = Node::k_unbounded;
            ++m_pos;
        } else if (c == '+') {
            min = 1, max = Node::k_unbounded;
            ++m_pos;
        } else if (c == '?') {
            min = 0, max = 1;
            ++m_pos;
        } else if (c == '{') {
            ++m_pos;
            auto low = parse_decimal();
            if (!low) return fail("incomplete quantifier");
            min = *low;
            max = min;
            if (eat(U',')) {
                auto high = parse_decimal();
                max = high ? *high : Node::k_unbounded;
            }
            if (!eat(U'}')) return fail("incomplete quantifier");
            if (max < min) return fail("numbers out of order in {} quantifier");
        } else {
            return atom;
        }
        auto node = make(Node::Kind::repeat);
        node->min = min;
        node->max = max;
        node->greedy = !eat(U'?');
        node->children.push_back(std::move(atom));
        return node;
    }

    std::unique_ptr<Node> parse_atom() {
        char32_t c = peek();
        switch (c) {
            case '.': ++m_pos; return make(Node::Kind::any);
            case '(': return parse_group();
            case '[': {
                ++m_pos;
                auto set = parse_class();
                if (!set) return nullptr;
                auto node = make(Node::Kind::set);
                // Does not go through make_set(), because parse_class() has already added the case
                // variants at the right moment, before negation.
                node->set = std::move(*set);
                return node;
            }
            case '\\': ++m_pos; return parse_atom_escape();
            case '*':
            case '+':
            case '?': return fail("nothing to repeat");
            case ')':
            case ']':
            case '{':
            case '}': return fail("lone quantifier brackets");
            default: ++m_pos; return make_set(CodePointSet::of(c));
        }
    }

    std::unique_ptr<Node> parse_group() {
        // Position of "(", reported later through group_offsets().
        std::size_t open = m_pos;
        ++m_pos;
        auto node = make(Node::Kind::group);
        if (eat(U"?:")) {
            node->index = 0;
        } else if (peek() == '?' && peek(1) == '<') {
            m_pos += 2;
            auto name = parse_group_name();
            if (!name) return nullptr;
            if (m_names.count(*name)) return fail("duplicate capture group name");
            // The number is given before the body is parsed, so an outer group comes before the
            // ones inside it: in ((a)b) the outer group is 1 and (a) is 2. The offset is pushed in
            // the same step to keep both in the same order.
            node->index = ++m_capture_count;
            m_group_offsets.push_back(open);
            m_names[*name] = node->index;
        } else if (peek() == '?') {
            // Reached for pattern modifiers such as (?i:...), as lookarounds were taken out in
            // parse_term().
            return fail("invalid group");
        } else {
            node->index = ++m_capture_count;
            m_group_offsets.push_back(open);
        }
        auto body = parse_disjunction();
        if (!body) return nullptr;
        if (!eat(U')')) return fail("unterminated group");
        node->children.push_back(std::move(body));
        return node;
    }

    // After "<": an identifier, then ">".
    std::optional<std::u32string> parse_group_name() {
        std::u32string name;
        while (!at_end() && peek() != '>') {
            char32_t c = peek();
            if (c == '\\') {
                // \uXXXX and \u{...} may spell a name character.
                ++m_pos;
                if (peek() != 'u') {
                    fail("invalid capture group name");
                    return std::nullopt;
                }
                ++m_pos;
                auto value = parse_unicode_escape_body();
                if (!value) return std::nullopt;
                c = *value;
            } else {
                ++m_pos;
            }
            // The first character has stricter rules than the rest; joiners, for one, are refused
            // in that place.
            if (name.empty() ? !is_name_start(c) : !is_name_part(c)) {
                fail("invalid capture group name");
                return std::nullopt;
            }
            name.push_back(c);
        }
        if (name.empty() || !eat(U'>')) {
            fail("invalid capture group name");
            return std::nullopt;
        }
        return name;
    }

    // After "\u": HHHH (joining an escaped surrogate pair) or {H...}.
    std::optional<char32_t> parse_unicode_escape_body() {
        if (eat(U'{')) {
            char32_t value = 0;
            std::size_t digits = 0;
            while (hex_digit(peek()) >= 0) {
                value = value * 16 + static_cast<char32_t>(hex_digit(peek()));
                ++m_pos;
                ++digits;
                // Stops before the value can overflow: the largest one reached is 0x10FFFF * 16 +
                // 15, which fits in 32 bits. Leading zeros may be of any number.
                if (value > 0x10FFFF) break;
            }
            if (digits == 0 || value > 0x10FFFF || !eat(U'}')) {
                fail("invalid Unicode escape");
                return std::nullopt;
            }
            return value;
        }
        auto four = parse_hex(4);
        if (!four) {
            fail("invalid Unicode escape");
            return std::nullopt;
        }
        char32_t value = *four;
        if (value >= 0xD800 && value <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
            std::size_t saved = m_pos;
            m_pos += 2;
            auto low = parse_hex(4);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) return 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00);
            // No low surrogate followed, so the second escape is given back to be read by itself,
            // and the high surrogate stands alone.
            m_pos = saved;
        }
        return value;
    }

    // Looks ahead first and moves the position once all digits are there. On failure nothing is
    // consumed and no error is recorded; that is up to the caller.
    std::optional<char32_t> parse_hex(int count) {
        char32_t value = 0;
        for (int i = 0; i < count; ++i) {
            int digit = hex_digit(peek(static_cast<std::size_t>(i)));
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<char32_t>(digit);
        }
        m_pos += static_cast<std::size_t>(count);
        return value;
    }

    // A class escape (\d \D \s \S \w \W) after the backslash, or nothing.
    std::optional<CodePointSet> parse_class_escape() {
        char32_t c = peek();
        std::optional<CodePointSet> set;
        switch (c) {
            case 'd': set = digit_set(); break;
            case 'D': set = digit_set().complemented(); break;
            case 's': set = space_set(); break;
            case 'S': set = space_set().complemented(); break;
            case 'w': set = word_set(); break;
            case 'W': set = word_set().complemented(); break;
            // The position has not moved, so the caller can read the same character again as
            // another kind of escape.
            default: return std::nullopt;
        }
        ++m_pos;
        return set;
    }

    // A character escape after the backslash, shared by atoms and classes; nothing (with
    // the error recorded) when it is not one.
    std::optional<char32_t> parse_character_escape() {
        char32_t c = peek();
        ++m_pos;
        switch (c) {
            case 'f': return U'\f';
            case 'n': return U'\n';
            case 'r': return U'\r';
            case 't': return U'\t';
            case 'v': return U'\v';
            case 'c': {
                char32_t letter = peek();
                if ((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')) {
                    ++m_pos;
                    // Maps a letter of either case to its control character: J is 74 and j is 106,
                    // and both leave 10, the line feed.
                    return letter % 32;
                }
                fail("invalid escape");
                return std::nullopt;
            }
            case '0':
                // \0 is the null character, but with a digit after it, as in \01, it would look
                // like an octal escape, which is refused.
                if (peek() >= '0' && peek() <= '9') {
                    fail("invalid decimal escape");
                    return std::nullopt;
                }
                return U'\0';
            case 'x': {
                auto value = parse_hex(2);
                if (!value) fail("invalid escape");
                return value;
            }
            case 'u': return parse_unicode_escape_body();
            default:
                // Identity escapes are limited to characters that have a meaning in the syntax, so
                // an unknown escape such as \y is an error rather than a plain y.
                if (is_syntax_character(c) || c == '/') return c;
                fail("invalid escape");
                return std::nullopt;
        }
    }

    std::unique_ptr<Node> parse_atom_escape() {
        char32_t c = peek();
        if (c >= '1' && c <= '9') {
            auto node = make(Node::Kind::backreference);
            // The first digit is known to be there, so the result holds a value. The number is
            // checked in resolve_backreferences(), because the group may come later in the
            // pattern.
            node->index = *parse_decimal();
            return node;
        }
        if (c == 'k') {
            ++m_pos;
            if (!eat(U'<')) return fail("invalid named reference");
            auto name = parse_group_name();
            if (!name) return nullptr;
            auto node = make(Node::Kind::backreference);
            node->name = std::move(*name);
            return node;
        }
        if (c == 'p' || c == 'P') return fail("Unicode property escapes are not supported");
        if (auto set = parse_class_escape()) {
            auto node = make(Node::Kind::set);
            node->set = std::move(*set);
            if (m_ignore_case) node->set = node->set.with_ascii_case_variants();
            return node;
        }
        // Tested before parse_character_escape(), which steps over a character without looking for
        // the end.
        if (at_end()) return fail("\\ at end of pattern");
        auto value = parse_character_escape();
        if (!value) return nullptr;
        return make_set(CodePointSet::of(*value));
    }

    // ---- Classes in unicode-sets mode. After "[". Consumes the closing "]".

    std::optional<CodePointSet> parse_class() {
        bool negated = eat(U'^');
        auto contents = parse_class_contents();
        if (!contents) return std::nullopt;
        if (!eat(U']')) {
            fail("unterminated character class");
            return std::nullopt;
        }
        // Variants must be added before negation. For [^a] without case, {a} grows to {A, a} and
        // is then complemented, so neither letter matches. In the other order the complement would
        // contain A and so bring a back in.
        CodePointSet set = m_ignore_case ? contents->with_ascii_case_variants() : std::move(*contents);
        return negated ? set.complemented() : set;
    }

    std::optional<CodePointSet> parse_class_contents() {
        // [] is the empty set, which matches nothing; with negation, [^] matches any code point,
        // line breaks included.
        if (peek() == ']') return CodePointSet{};
        // The first operand decides the kind: union (with ranges), intersection or subtraction.
        auto first = parse_class_operand(/*allow_range=*/true);
        if (!first) return std::nullopt;
        if (peek() == '&' && peek(1) == '&')
            return parse_class_operation(std::move(first->set), first->was_range, true);
        if (peek() == '-' && peek(1) == '-')
            return parse_class_operation(std::move(first->set), first->was_range, false);
        CodePointSet set = std::move(first->set);
        while (!failed() && !at_end() && peek() != ']') {
            // An operator after the first two operands of a union is an error: [ab&&c] must be
            // written as [[ab]&&c].
            if ((peek() == '&' && peek(1) == '&') || (peek() == '-' && peek(1) == '-')) {
                fail("invalid set operation in character class");
                return std::nullopt;
            }
            auto operand = parse_class_operand(true);
            if (!operand) return std::nullopt;
            set.add(operand->set);
        }
        if (failed()) return std::nullopt;
        return set;
    }

    std::optional<CodePointSet> parse_class_operation(CodePointSet set, bool first_was_range, bool intersection) {
        // A bare range cannot be an operand: [a-z&&[aeiou]] is refused and [[a-z]&&[aeiou]] is
        // accepted.
        if (first_was_range) {
            fail("invalid set operation in character class");
            return std::nullopt;
        }
        std::u32string_view op = intersection ? U"&&" : U"--";
        // Works from left to right with the same operator throughout: [\w--\d--_] takes the digits
        // and then the underscore from \w, which leaves the letters.
        while (eat(op)) {
            if (intersection && peek() == '&') {
                fail("invalid set operation in character class");
                return std::nullopt;
            }
            auto operand = parse_class_operand(/*allow_range=*/false);
            if (!operand) return std::nullopt;
            set = intersection ? set.intersected(operand->set) : set.subtracted(operand->set);
        }
        // Catches a switch of operator, as in [\w--\d&&a], operands without an operator between
        // them, and the end of the pattern.
        if (peek() != ']') {
            fail("invalid set operation in character class");
            return std::nullopt;
        }
        return set;
    }

    struct ClassOperand {
        CodePointSet set;
        // Tells a range written a-z from the same set written [a-z], since the two are treated
        // differently before && and --.
        bool was_range = false;
    };

    std::optional<ClassOperand> parse_class_operand(bool allow_range) {
        if (at_end()) {
            fail("unterminated character class");
            return std::nullopt;
        }
        if (eat(U'[')) {
            auto nested = parse_class();
            if (!nested) return std::nullopt;
            return ClassOperand{std::move(*nested), false};
        }
        if (peek() == '\\') {
            if (peek(1) == 'q') {
                fail("class string disjunctions are not supported");
                return std::nullopt;
            }
            if (peek(1) == 'p' || peek(1) == 'P') {
                fail("Unicode property escapes are not supported");
                return std::nullopt;
            }
            ++m_pos;
            if (auto set = parse_class_escape()) return ClassOperand{std::move(*set), false};
            // Puts the backslash back, because parse_class_set_character() expects to see it.
            --m_pos;
        }
        auto first = parse_class_set_character();
        if (!first) return std::nullopt;
        // In "a--b" the hyphens are the subtraction operator and not a range, hence the look at
        // the second one. A hyphen before "]", as in [a-], does start a range here and then fails
        // on the bracket.
        if (allow_range && peek() == '-' && peek(1) != '-') {
            ++m_pos;
            auto last = parse_class_set_character();
            if (!last) return std::nullopt;
            if (*last < *first) {
                fail("range out of order in character class");
                return std::nullopt;
            }
            return ClassOperand{CodePointSet::range(*first, *last), true};
        }
        return ClassOperand{CodePointSet::of(*first), false};
    }

    // Reads one code point, escaped or plain, for use as a single member or as a bound of a range.
    std::optional<char32_t> parse_class_set_character() {
        char32_t c = peek();
        if (at_end()) {
            fail("unterminated character class");
            return std::nullopt;
        }
        if (c == '\\') {
            ++m_pos;
            char32_t next = peek();
            if (next == 'b') {
                ++m_pos;
                // Inside a class \b is the backspace character, not a word boundary.
                return U'\b';
            }
            if (is_class_set_reserved_punctuator(next)) {
                ++m_pos;
                return next;
            }
            // Met at the upper end of a range, as in [a-\d]; parse_class_operand() has already
            // taken such an escape in any other place.
            if (next == 'd' || next == 'D' || next == 's' || next == 'S' || next == 'w' || next == 'W') {
                fail("class escape cannot bound a range");
                return std::nullopt;
            }
            return parse_character_escape();
        }
        if (is_double_punctuator_character(c) && peek(1) == c) {
            fail("invalid set operation in character class");
            return std::nullopt;
        }
        if (is_class_set_syntax_character(c)) {
            fail("invalid character in character class");
            return std::nullopt;
        }
        ++m_pos;
        return c;
    }

    // Runs over the finished tree, so a reference may stand before its group: \k<x>(?<x>a) is
    // valid. Afterwards each index lies between 1 and the number of groups, which the matcher
    // needs because it uses the index to address slots without a check. \2 in a pattern with one
    // group fails here.
    Result<void> resolve_backreferences(Node& node) {
        if (node.kind == Node::Kind::backreference) {
            if (!node.name.empty()) {
                auto found = m_names.find(node.name);
                if (found == m_names.end()) return fail_result("invalid named capture referenced");
                node.index = found->second;
            } else if (node.index > m_capture_count) {
                return fail_result("invalid escape");
            }
        }
        for (auto& child : node.children) ZENAK_TRY_VOID(resolve_backreferences(*child));
        return success();
    }

    std::u32string_view m_pattern;
    bool m_ignore_case;
    std::size_t m_pos = 0;
    // Empty means that nothing has failed so far; failed() tests just this.
    std::string m_error;
    std::size_t m_capture_count = 0;
    // Entry i - 1 belongs to group i, as numbers start at 1.
    std::vector<std::size_t> m_group_offsets;
    std::map<std::u32string, std::size_t> m_names;
};

}  // namespace

Result<SyntaxTree> parse_regexp(std::u32string_view pattern, RegexpCase case_mode) {
    // A parser serves one pattern: its position is not reset and its offsets are moved out into
    // the tree.
    return Parser(pattern, case_mode).parse();
}

}  // namespace zenak::regexp_detail
