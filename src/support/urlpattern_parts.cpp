/*
 * Parses pattern text into a list of parts, and writes such a list back out either as regular
 * expression source or as normalised pattern text. PatternParser walks the tokens once, gathering
 * plain text until a group or the end forces it out as a fixed part. Both generators need the
 * options the list was parsed with, because wildcard parts keep an empty value and the segment
 * wildcard is rebuilt from the delimiter. Prefixes and suffixes stay apart from a part's value so
 * that a modifier can cover them together with the group.
 */
#include <set>

#include "support/urlpattern_detail.h"

namespace zenak::urlpattern_detail {

namespace {

const std::u32string k_full_wildcard = U".*";

// Matches as little as possible up to the delimiter: "/" gives "[^\/]+?". An empty delimiter gives
// "[^]+?", which in ECMAScript syntax accepts any character.
std::u32string segment_wildcard_regexp(const PatternOptions& options) {
    return U"[^" + escape_regexp_string(options.delimiter) + U"]+?";
}

std::u32string modifier_text(PartModifier modifier) {
    switch (modifier) {
        case PartModifier::zero_or_more: return U"*";
        case PartModifier::optional: return U"?";
        case PartModifier::one_or_more: return U"+";
        case PartModifier::none: break;
    }
    return U"";
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Good for one run, since run() moves the parts out. The options and the callback are held by
// reference and must outlive the parser. Token pointers stay valid throughout because m_tokens is
// not changed after construction.
class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, const PatternOptions& options, const EncodingCallback& encode)
        : m_tokens(std::move(tokens)),
          m_options(options),
          m_encode(encode),
          m_segment_wildcard(segment_wildcard_regexp(options)) {}

    // Each round tries a group with an optional leading character, then plain text, then a braced
    // group, and finally the end. For the pathname "/:id?" one round takes "/", the name "id" and
    // the modifier "?", and adds a single part with prefix "/".
    Result<std::vector<Part>> run() {
        while (m_index < m_tokens.size()) {
            const Token* char_token = try_consume(TokenType::character);
            const Token* name_token = try_consume(TokenType::name);
            const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token || regexp_or_wildcard) {
                std::u32string prefix = char_token ? char_token->value : U"";
                // Only the component's own prefix character binds to the group. In "a:id?" the "a"
                // goes to the fixed text, so the "?" does not make it optional.
                if (!prefix.empty() && prefix != m_options.prefix) {
                    m_pending_fixed += prefix;
                    prefix.clear();
                }
                ZENAK_TRY_VOID(add_pending_fixed());
                const Token* modifier = try_consume_modifier();
                ZENAK_TRY_VOID(add_part(prefix, name_token, regexp_or_wildcard, U"", modifier));
                continue;
            }
            // A character taken at the top of the round is already consumed, so it has to be used
            // here or it would be lost.
            const Token* fixed = char_token;
            if (!fixed) fixed = try_consume(TokenType::escaped_character);
            if (fixed) {
                m_pending_fixed += fixed->value;
                continue;
            }
            // The texts on either side of the group become its prefix and suffix. Braces do not
            // nest, as consume_text() stops at an open token and the close token is then required.
            if (try_consume(TokenType::open)) {
                std::u32string prefix = consume_text();
                name_token = try_consume(TokenType::name);
                regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
                std::u32string suffix = consume_text();
                ZENAK_TRY_VOID(consume_required(TokenType::close));
                const Token* modifier = try_consume_modifier();
                ZENAK_TRY_VOID(add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier));
                continue;
            }
            // Anything left must be the end token. A modifier with no group before it, as in "a+",
            // fails here.
            ZENAK_TRY_VOID(add_pending_fixed());
            ZENAK_TRY_VOID(consume_required(TokenType::end));
        }
        return std::move(m_parts);
    }

private:
    // Leaves the position alone on a mismatch, which lets callers try one token type after
    // another.
    const Token* try_consume(TokenType type) {
        if (m_index >= m_tokens.size() || m_tokens[m_index].type != type) return nullptr;
        return &m_tokens[m_index++];
    }
    const Token* try_consume_modifier() {
        const Token* token = try_consume(TokenType::other_modifier);
        return token ? token : try_consume(TokenType::asterisk);
    }
    // A "*" after a name is left for try_consume_modifier(), so ":a*" is a repeated group, while
    // in "**" the first is a wildcard and the second its modifier.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = try_consume(TokenType::regexp);
        if (!name_token && !token) token = try_consume(TokenType::asterisk);
        return token;
    }
    Result<void> consume_required(TokenType type) {
        if (!try_consume(type)) return Error("invalid URL pattern: unexpected token");
        return success();
    }
    std::u32string consume_text() {
        std::u32string result;
        for (;;) {
            const Token* token = try_consume(TokenType::character);
            if (!token) token = try_consume(TokenType::escaped_character);
            if (!token) break;
            result += token->value;
        }
        return result;
    }

    Result<std::u32string> encode(std::u32string_view text) {
        std::string encoded = ZENAK_TRY(m_encode(encode_utf8(text)));
        return decode_utf8(encoded);
    }

    // Encodes the gathered run in one call, so that the callback sees sequences that span
    // characters, such as "/../". An empty run adds no part.
    Result<void> add_pending_fixed() {
        if (m_pending_fixed.empty()) return success();
        Part part;
        part.type = PartType::fixed_text;
        part.value = ZENAK_TRY(encode(m_pending_fixed));
        m_pending_fixed.clear();
        m_parts.push_back(std::move(part));
        return success();
    }

    Result<void> add_part(const std::u32string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                          const std::u32string& suffix, const Token* modifier_token) {
        PartModifier modifier = PartModifier::none;
        if (modifier_token) {
            if (modifier_token->value == U"?")
                modifier = PartModifier::optional;
            else if (modifier_token->value == U"*")
                modifier = PartModifier::zero_or_more;
            else if (modifier_token->value == U"+")
                modifier = PartModifier::one_or_more;
        }
        // Braces without a group or modifier are plain text, so "a{b}c" ends up as the single part
        // "abc". The suffix can be ignored here: with no group in between, consume_text() has
        // already put all the text into the prefix.
        if (!name_token && !regexp_or_wildcard && modifier == PartModifier::none) {
            m_pending_fixed += prefix;
            return success();
        }
        ZENAK_TRY_VOID(add_pending_fixed());
        if (!name_token && !regexp_or_wildcard) {
            // "{}?" has nothing to repeat and adds no part.
            if (prefix.empty()) return success();
            Part part;
            part.type = PartType::fixed_text;
            part.value = ZENAK_TRY(encode(prefix));
            part.modifier = modifier;
            m_parts.push_back(std::move(part));
            return success();
        }
        std::u32string regexp_value;
        if (!regexp_or_wildcard)
            regexp_value = m_segment_wildcard;
        else if (regexp_or_wildcard->type == TokenType::asterisk)
            regexp_value = k_full_wildcard;
        else
            regexp_value = regexp_or_wildcard->value;

        Part part;
        part.type = PartType::regexp;
        // A wildcard spelled out as an expression is folded into its wildcard type, so "(.*)" and
        // "*" give the same part. The value is cleared because the generators write it anew.
        if (regexp_value == m_segment_wildcard) {
            part.type = PartType::segment_wildcard;
            regexp_value.clear();
        } else if (regexp_value == k_full_wildcard) {
            part.type = PartType::full_wildcard;
            regexp_value.clear();
        }
        if (name_token) {
            part.name = name_token->value;
        } else {
            // Unnamed groups are numbered from 0 and named groups do not use up a number: in
            // "*:a*" style mixes, the first unnamed group is "0" whatever names precede it.
            std::string number = std::to_string(m_next_numeric_name++);
            part.name.assign(number.begin(), number.end());
        }
        // Rejects ":id/:id". Automatic names start with a digit, which a written name cannot, so
        // the two kinds do not collide.
        if (!m_names.insert(part.name).second) return Error("invalid URL pattern: duplicate group name");
        part.value = std::move(regexp_value);
        part.modifier = modifier;
        part.prefix = ZENAK_TRY(encode(prefix));
        part.suffix = ZENAK_TRY(encode(suffix));
        m_parts.push_back(std::move(part));
        return success();
    }

    std::vector<Token> m_tokens;
    const PatternOptions& m_options;
    const EncodingCallback& m_encode;
    std::u32string m_segment_wildcard;
    std::vector<Part> m_parts;
    // Text not yet encoded. It must be flushed before another part is appended, or the parts would
    // be out of order.
    std::u32string m_pending_fixed;
    std::size_t m_index = 0;
    std::size_t m_next_numeric_name = 0;
    std::set<std::u32string> m_names;
};

}  // namespace

PatternOptions default_options() { return {}; }
// The "." delimiter keeps ":sub" within one label. With no prefix character, a dot before a group
// stays fixed text.
PatternOptions hostname_options() { return {U".", U"", false}; }
// "/" is also the prefix, so in "/:id?" the slash is optional along with the group.
PatternOptions pathname_options() { return {U"/", U"/", false}; }

std::u32string escape_regexp_string(std::u32string_view input) {
    std::u32string result;
    for (char32_t c : input) {
        if (std::u32string_view(U".+*?^${}()[]|/\\").find(c) != std::u32string_view::npos) result += U'\\';
        result += c;
    }
    return result;
}

// Escapes what pattern syntax uses, unlike escape_regexp_string(): "." and "/" are ordinary text
// in a pattern and stay as they are.
std::u32string escape_pattern_string(std::u32string_view input) {
    std::u32string result;
    for (char32_t c : input) {
        if (std::u32string_view(U"+*?:{}()\\").find(c) != std::u32string_view::npos) result += U'\\';
        result += c;
    }
    return result;
}

Result<std::vector<Part>> parse_pattern_string(std::u32string_view input, const PatternOptions& options,
                                               const EncodingCallback& encode) {
    // Strict tokenizing means the parser does not have to deal with invalid-character tokens.
    std::vector<Token> tokens = ZENAK_TRY(tokenize(input, TokenizePolicy::strict));
    return PatternParser(std::move(tokens), options, encode).run();
}

// Builds an expression anchored at both ends, in which each part that is not fixed text gets one
// capture of its own. Other brackets added here are non-capturing.
GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options) {
    GeneratedRegexp out;
    std::u32string& result = out.source;
    result = U"^";
    for (const Part& part : parts) {
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_regexp_string(part.value);
            } else {
                result += U"(?:" + escape_regexp_string(part.value) + U")" + modifier_text(part.modifier);
            }
            continue;
        }
        std::u32string regexp_value = part.value;
        if (part.type == PartType::segment_wildcard)
            regexp_value = segment_wildcard_regexp(options);
        else if (part.type == PartType::full_wildcard)
            regexp_value = k_full_wildcard;

        bool simple_modifier = part.modifier == PartModifier::none || part.modifier == PartModifier::optional;
        if (part.prefix.empty() && part.suffix.empty()) {
            // Taken before the "(" is appended, so the offset is that of the bracket itself: 1 for
            // a lone "*", right after "^".
            out.groups.emplace_back(part.name, result.size());
            if (simple_modifier) {
                result += U"(" + regexp_value + U")" + modifier_text(part.modifier);
            } else {
                // The modifier sits inside the capture, so the group holds all the repetitions and
                // not just the last one.
                result += U"((?:" + regexp_value + U")" + modifier_text(part.modifier) + U")";
            }
            continue;
        }
        if (simple_modifier) {
            // The prefix and suffix are outside the capture but under the modifier: "/:id?"
            // becomes "(?:\/([^\/]+?))?".
            result += U"(?:" + escape_regexp_string(part.prefix);
            out.groups.emplace_back(part.name, result.size());
            result +=
                U"(" + regexp_value + U")" + escape_regexp_string(part.suffix) + U")" + modifier_text(part.modifier);
            continue;
        }
        // Repetitions are joined by suffix plus prefix inside the capture, while the outermost
        // prefix and suffix stay outside. "/:p+" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))",
        // which captures "a/b" from "/a/b".
        result += U"(?:" + escape_regexp_string(part.prefix);
        out.groups.emplace_back(part.name, result.size());
        result += U"((?:" + regexp_value + U")(?:" + escape_regexp_string(part.suffix) +
                  escape_regexp_string(part.prefix) + U"(?:" + regexp_value + U"))*)" +
                  escape_regexp_string(part.suffix) + U")";
        // The body above matches one or more repetitions; making it optional as a whole adds the
        // zero case.
        if (part.modifier == PartModifier::zero_or_more) result += U"?";
    }
    result += U"$";
    return out;
}

// Writes the shortest form that the special cases below allow, adding braces where the bare text
// would be parsed into different parts.
std::u32string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
    std::u32string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::fixed_text) {
            if (part.modifier == PartModifier::none) {
                result += escape_pattern_string(part.value);
            } else {
                result += U"{" + escape_pattern_string(part.value) + U"}" + modifier_text(part.modifier);
            }
            continue;
        }
        // Automatic names begin with a digit and are not written out; parsing numbers them again.
        bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
        // A suffix, or a prefix other than the component's own, can be tied to its group only by
        // braces.
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // What follows a bare name could be read as part of it. Name "a" before the text "b" must
        // be "{:a}b", not ":ab", and before an unnamed group "{:a}(x)", since ":a(x)" is one
        // group.
        if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
            part.modifier == PartModifier::none && next && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == PartType::fixed_text) {
                needs_grouping = !next->value.empty() && is_valid_name_code_point(next->value[0], false);
            } else {
                needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
            }
        }
        // Fixed text ending in the prefix character would lend it to the group: "/{:id}?" without
        // braces would make the slash optional too.
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::fixed_text &&
            !previous->value.empty() && !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
            needs_grouping = true;
        }
        if (needs_grouping) result += U"{";
        result += escape_pattern_string(part.prefix);
        if (custom_name) result += U":" + part.name;
        if (part.type == PartType::regexp) {
            result += U"(" + part.value + U")";
        } else if (part.type == PartType::segment_wildcard && !custom_name) {
            result += U"(" + segment_wildcard_regexp(options) + U")";
        } else if (part.type == PartType::full_wildcard) {
            // Directly after a group without a modifier, a bare "*" would be taken as that group's
            // modifier, so "(.*)" is written instead.
            if (!custom_name && (!previous || previous->type == PartType::fixed_text ||
                                 previous->modifier != PartModifier::none || needs_grouping || !part.prefix.empty())) {
                result += U"*";
            } else {
                result += U"(" + k_full_wildcard + U")";
            }
        }
        // Keeps the name from running into the suffix: name "a" with suffix "b" is written
        // "{:a\b}".
        if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(part.suffix[0], false)) {
            result += U"\\";
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) result += U"}";
        result += modifier_text(part.modifier);
    }
    return result;
}

}  // namespace zenak::urlpattern_detail
