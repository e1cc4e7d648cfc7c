/*
 * Runs tables of patterns through Regexp::compile and exec and compares the outcome as plain text.
 * Patterns and inputs are ASCII literals that u32 widens to code points, and render flattens a
 * match back into one string, so a row of k_exec_cases states the whole match and its groups
 * together. The other tests cover patterns that must not compile, the group count and offsets, and
 * a long input.
 */
#include "support/regexp.h"

#include <gtest/gtest.h>

#include <string>

namespace zenak {
namespace {

// Widens one char to one code point without decoding UTF-8, so the literals passed in must stay
// ASCII.
std::u32string u32(const char* ascii) { return std::u32string(ascii, ascii + std::char_traits<char>::length(ascii)); }

// Renders a match as "whole|g1|g2..." with "-" for a group that took no part.
std::string render(const std::u32string& input, const std::optional<RegexpMatch>& match) {
    if (!match) return "null";
    std::string out;
    for (std::size_t i = 0; i < match->size(); ++i) {
        if (i) out += '|';
        const auto& span = (*match)[i];
        // An unset group must look different from an empty one: on empty input ^(a*)*$ renders as
        // "|-", while ^(a*)+$ renders as "|" with nothing after the bar.
        if (!span) {
            out += '-';
            continue;
        }
        // The span holds indexes into input with an exclusive end, so input must be the string
        // that was matched. The cast drops anything beyond ASCII.
        for (std::size_t k = span->start; k < span->end; ++k) out += static_cast<char>(input[k]);
    }
    return out;
}

struct ExecCase {
    const char* pattern;
    const char* input;
    const char* expected;
    RegexpCase case_mode = RegexpCase::sensitive;
};

const ExecCase k_exec_cases[] = {
    {"^abc$", "abc", "abc"},
    {"^abc$", "abcd", "null"},
    {"b+", "abbbc", "bbb"},
    {"b+?", "abbbc", "b"},
    {"^(a|ab)(c|bcd)(d*)$", "abcd", "abcd|a|bcd|"},
    {"^([^\\/]+?)/(.*)$", "foo/bar/baz", "foo/bar/baz|foo|bar/baz"},
    {"^(?:a(b)?)+$", "aba", "aba|-"},  // captures reset on every iteration
    {"^(a*)*$", "b", "null"},
    {"^(a*)*$", "", "|-"},  // an iteration that matches empty ends the loop
    {"^(a*)+$", "", "|"},   // a required iteration may match empty
    {"^a{2,3}$", "aaaa", "null"},
    {"^a{2,3}$", "aaa", "aaa"},
    {"^a{2,}$", "a", "null"},
    {"^a{2}", "aaa", "aa"},
    {"^(?<x>a)\\k<x>$", "aa", "aa|a"},
    {"^(?<_a1$>a)$", "a", "a|a"},
    {"^(a)\\1$", "ab", "null"},
    {"^(?=(ab))a", "abc", "a|ab"},
    {"^(?!ab)a", "abc", "null"},
    {"(?<=a)b", "cbab", "b"},
    {"(?<!a)b", "abcb", "b"},
    {"(?<=(\\d+)(\\d+))$", "1053", "|1|053"},  // lookbehind matches right to left
    {"\\bfoo\\b", "a foo b", "foo"},
    {"\\Bfoo", "afoo", "foo"},
    {"^.$", "\n", "null"},
    {"^[\\d&&[0-1]]$", "0", "0"},
    {"^[\\d&&[0-1]]$", "3", "null"},
    {"^[[a-z]--a]$", "a", "null"},
    {"^[[a-z]--a]$", "b", "b"},
    {"^[^]$", "x", "x"},
    {"^[]$", "x", "null"},
    {"^[^a-c]$", "d", "d"},
    {"^\\u{61}\\x62\\u0063$", "abc", "abc"},
    {"^FOO$", "foo", "foo", RegexpCase::insensitive},
    {"^[a-c]+$", "ABC", "ABC", RegexpCase::insensitive},
    {"^[^a]$", "A", "null", RegexpCase::insensitive},
    {"^(a)\\1$", "aA", "aA|a", RegexpCase::insensitive},
    {"^FOO$", "foo", "null"},
};

TEST(Regexp, ExecutesAsEcmaScriptWithUnicodeSets) {
    for (const ExecCase& c : k_exec_cases) {
        auto regexp = Regexp::compile(u32(c.pattern), c.case_mode);
        ASSERT_TRUE(regexp.ok()) << c.pattern << ": " << regexp.error().text();
        std::u32string input = u32(c.input);
        EXPECT_EQ(render(input, regexp->exec(input)), c.expected) << "pattern " << c.pattern << " input " << c.input;
    }
}

TEST(Regexp, RejectsInvalidPatterns) {
    const char* invalid[] = {
        "(",         ")",          "a**",    "*",      "{1}",    "a{2,1}",         "}",           "]",
        "(?R)",      "\\H",        "\\m",    "[a",     "[(]",    "[a-\\d]",        "[a&&&b]",     "[a-z&&b]",
        "[ab&&c]",   "[a&&b--c]",  "\\1",    "(a)\\2", "\\k<x>", "(?<x>a)(?<x>b)", "\\p{L}",      "(?<1a>x)",
        "(?<a-b>x)", "[\\q{abc}]", "(?i:a)", "^*",     "(?=a)*", "\\c1",           "\\u{110000}", "\\00",
        "[z-a]",     "[a||b]",     "[/]",
    };
    for (const char* pattern : invalid) { EXPECT_FALSE(Regexp::compile(u32(pattern)).ok()) << pattern; }
}

TEST(Regexp, ReportsGroupsAndTheirOffsets) {
    auto regexp = Regexp::compile(u32("^(a(?<x>b))(?:c)(d)$"));
    ASSERT_TRUE(regexp.ok());
    EXPECT_EQ(regexp->capture_count(), 3u);
    // An offset is the index of the group's opening parenthesis in the pattern: 1 for the outer
    // group, 3 for the named one, 16 for (d). The (?:c) at 11 captures nothing and is not listed.
    EXPECT_EQ(regexp->group_offsets(), (std::vector<std::size_t>{1, 3, 16}));
}

TEST(Regexp, LongInputsDoNotExhaustTheStack) {
    // 2^18 characters, so an engine that recursed once per character would risk running out of
    // stack.
    std::u32string input(1 << 18, U'a');
    auto regexp = Regexp::compile(u32("^(.*)(a+?)$"));
    ASSERT_TRUE(regexp.ok());
    auto match = regexp->exec(input);
    ASSERT_TRUE(match.has_value());
    // The greedy .* first takes all 262144 characters, then gives one back because a+? needs at
    // least one. Group 1 therefore ends one short of the input.
    EXPECT_EQ((*match)[1]->end, input.size() - 1);
}

}  // namespace
}  // namespace zenak
