// Label globs: the patterns that name which windows and web views a grant covers.
//
// Syntax: "*" matches any run of characters (the empty run included), "?" exactly one
// character, "[...]" one character of the list, "[!...]" one character not in it; inside a
// list "a-z" is an inclusive range, a "]" right after "[" or "[!" is a member, and a "-" first
// or last is a member. Every other character matches itself. The whole text must match, and
// comparison is case-sensitive. Characters are Unicode code points of UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace zenak {

class Glob {
public:
    // Fails on an unclosed "[" or a range whose end comes before its start.
    static Result<Glob> compile(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& text() const { return m_text; }

private:
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Token {
        enum class Kind { literal, any_one, any_run, list };
        Kind kind = Kind::literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges;
    };

    Glob(std::string text, std::vector<Token> tokens) : m_text(std::move(text)), m_tokens(std::move(tokens)) {}
    static bool token_matches(const Token& token, char32_t c);

    std::string m_text;
    std::vector<Token> m_tokens;
};

}  // namespace zenak
