/*
 * Checks glob patterns in two steps, compiling a pattern and then matching the result against a
 * whole text. One table pairs patterns with texts and the expected answer, and the first test runs
 * every row through both steps. The second test covers patterns that must fail to compile, so they
 * never get as far as matching.
 */
#include "support/glob.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

struct GlobCase {
    const char* pattern;
    const char* text;
    bool expected;
};

// A "]" directly after "[" or "[!" is a member of the list, and a "-" at either end is literal.
// The row with four stars has no "b" to find, so a matcher that tried every split would do much
// needless work. "\xED\xA0\x80" is an encoded surrogate, hence ill-formed, and needs three
// question marks.
const GlobCase k_cases[] = {
    // Literal patterns match the whole label, case-sensitively.
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "MAIN", false},
    {"main", "main2", false},
    {"main", "xmain", false},
    {"main", "mai", false},
    {"main", "", false},
    {"", "", true},
    {"", "a", false},
    // Star: any run, the empty run included.
    {"*", "", true},
    {"*", "anything at all", true},
    {"main-*", "main-", true},
    {"main-*", "main-2", true},
    {"main-*", "main", false},
    {"*-view", "settings-view", true},
    {"*-view", "settings-view2", false},
    {"a*b*c", "abc", true},
    {"a*b*c", "axxbyyc", true},
    {"a*b*c", "axxbyyca", false},
    {"a*b*c", "acb", false},
    {"**", "", true},
    {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    // Question mark: exactly one character, a multi-byte one counted as one.
    {"?", "", false},
    {"?", "a", true},
    {"?", "ab", false},
    {"m?in", "main", true},
    {"m?in", "m\xC3\xA4in", true},
    {"m?in", "maain", false},
    // Bracketed lists, ranges and negation.
    {"win[0-9]", "win7", true},
    {"win[0-9]", "win", false},
    {"win[0-9]", "winx", false},
    {"win[0-9]", "win10", false},
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[!abc]", "d", true},
    {"[!abc]", "a", false},
    {"[!abc]", "", false},
    {"[a-cx-z]", "y", true},
    {"[a-cx-z]", "m", false},
    {"[]]", "]", true},
    {"[!]]", "]", false},
    {"[!]]", "a", true},
    {"[-a]", "-", true},
    {"[a-]", "-", true},
    {"[a-]", "b", false},
    {"[*?]", "*", true},
    {"[*?]", "x", false},
    {"[M]ain", "Main", true},
    {"[m]ain", "Main", false},
    // Ill-formed UTF-8 bytes stand for themselves, one character each; an overlong "*" is
    // not a star.
    {"\xC0\xAA", "main", false},
    {"\xC0\xAA", "\xC0\xAA", true},
    {"??", "\xC0\xAA", true},
    {"?", "\xED\xA0\x80", false},
    {"???", "\xED\xA0\x80", true},
    {"?", "\xF4\x90\x80\x80", false},
};

TEST(Glob, MatchesTheWholeLabel) {
    for (const GlobCase& c : k_cases) {
        auto glob = Glob::compile(c.pattern);
        // Fatal, because the next lines dereference the result.
        ASSERT_TRUE(glob.ok()) << c.pattern << ": " << glob.error().text();
        EXPECT_EQ(glob->matches(c.text), c.expected) << "pattern " << c.pattern << " text " << c.text;
        EXPECT_EQ(glob->text(), c.pattern);
    }
}

TEST(Glob, RejectsMalformedLists) {
    // "[]" is an unclosed list, since its "]" counts as the first member; "[z-a]" is closed but
    // its range runs backwards.
    for (const char* pattern : {"[", "[abc", "main[", "[!", "[]", "[z-a]"}) {
        EXPECT_FALSE(Glob::compile(pattern).ok()) << pattern;
    }
}

}  // namespace
}  // namespace zenak
