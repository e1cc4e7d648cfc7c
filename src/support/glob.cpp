#include "support/glob.h"

#include <cstddef>

namespace zenak {
namespace {

// Decodes UTF-8 into code points; a byte that does not start a well-formed sequence stands
// for itself, so that every input has a decoding and equal texts decode equally.
std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        char32_t value = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
        bool well_formed = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; well_formed && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) well_formed = false;
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not well-formed either;
        // decoding "\xC0\xAA" as "*" would turn plain text into a wildcard.
        static constexpr char32_t k_shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (well_formed && (value < k_shortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)))
            well_formed = false;
        if (!well_formed) {
            out.push_back(byte);
            ++i;
            continue;
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

}  // namespace

Result<Glob> Glob::compile(std::string_view pattern) {
    std::u32string source = decode(pattern);
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < source.size()) {
        char32_t c = source[i];
        Token token;
        if (c == U'*') {
            ++i;
            // Consecutive stars mean the same as one.
            if (!tokens.empty() && tokens.back().kind == Token::Kind::any_run) continue;
            token.kind = Token::Kind::any_run;
        } else if (c == U'?') {
            token.kind = Token::Kind::any_one;
            ++i;
        } else if (c == U'[') {
            std::size_t j = i + 1;
            token.kind = Token::Kind::list;
            if (j < source.size() && source[j] == U'!') {
                token.negated = true;
                ++j;
            }
            std::size_t list_start = j;
            bool closed = false;
            while (j < source.size()) {
                char32_t first = source[j];
                if (first == U']' && j != list_start) {
                    closed = true;
                    ++j;
                    break;
                }
                if (j + 2 < source.size() && source[j + 1] == U'-' && source[j + 2] != U']') {
                    char32_t last = source[j + 2];
                    if (last < first) return Error("invalid range in glob pattern: " + std::string(pattern));
                    token.ranges.push_back({first, last});
                    j += 3;
                } else {
                    token.ranges.push_back({first, first});
                    ++j;
                }
            }
            if (!closed) return Error("unclosed [ in glob pattern: " + std::string(pattern));
            i = j;
        } else {
            token.literal = c;
            ++i;
        }
        tokens.push_back(std::move(token));
    }
    return Glob(std::string(pattern), std::move(tokens));
}

bool Glob::token_matches(const Token& token, char32_t c) {
    switch (token.kind) {
        case Token::Kind::literal: return token.literal == c;
        case Token::Kind::any_one: return true;
        case Token::Kind::list: {
            bool in_list = false;
            for (const Range& range : token.ranges) {
                if (range.first <= c && c <= range.last) {
                    in_list = true;
                    break;
                }
            }
            return in_list != token.negated;
        }
        case Token::Kind::any_run: break;
    }
    return false;
}

bool Glob::matches(std::string_view text) const {
    std::u32string input = decode(text);
    // Iterative matching: on a mismatch, return to the latest star and let it take one more
    // character. Only the latest star needs revisiting, so this is O(pattern × text) at worst
    // and never recurses.
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t star = m_tokens.size();
    std::size_t star_text = 0;
    while (t < input.size()) {
        if (p < m_tokens.size() && m_tokens[p].kind == Token::Kind::any_run) {
            star = p++;
            star_text = t;
        } else if (p < m_tokens.size() && token_matches(m_tokens[p], input[t])) {
            ++p;
            ++t;
        } else if (star != m_tokens.size()) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < m_tokens.size() && m_tokens[p].kind == Token::Kind::any_run) ++p;
    return p == m_tokens.size();
}

}  // namespace zenak
