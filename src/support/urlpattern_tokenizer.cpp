/*
 * Splits pattern text into tokens by code point, closing the list with an end token. run() picks a
 * token type from the next code point, and name() and regexp() scan ahead for the longer ones.
 * Tokens are all stored through add(), which also moves m_index to where the next one starts. A
 * bad construct ends the run under the strict policy, and under the lenient one becomes a token
 * after which scanning goes on.
 */
#include "support/unicode_identifier.h"
#include "support/url_code_points.h"
#include "support/urlpattern_detail.h"

namespace zenak::urlpattern_detail {

// The joiners U+200C and U+200D and characters such as digits may continue a name but not open it.
bool is_valid_name_code_point(char32_t c, bool first) {
    if (c == '$' || c == '_') return true;
    if (first) return is_unicode_identifier_start(c);
    return c == 0x200C || c == 0x200D || is_unicode_identifier_part(c);
}

namespace {

// Holds a view of the input, which must outlive the run. m_index stays at the start of the current
// token while m_next_index reads ahead.
class Tokenizer {
public:
    Tokenizer(std::u32string_view input, TokenizePolicy policy) : m_input(input), m_policy(policy) {}

    Result<std::vector<Token>> run() {
        while (m_index < m_input.size()) {
            seek_and_get_next(m_index);
            char32_t c = m_code_point;
            if (c == '*') {
                add_default(TokenType::asterisk);
            } else if (c == '+' || c == '?') {
                add_default(TokenType::other_modifier);
            } else if (c == '\\') {
                // A backslash at the very end has nothing to escape.
                if (m_index == m_input.size() - 1) {
                    ZENAK_TRY_VOID(tokenizing_error(m_next_index, m_index));
                    continue;
                }
                // The value leaves out the backslash but the token's index points at it: "\*" at
                // offset 0 gives index 0 and value "*".
                std::size_t escaped_index = m_next_index;
                get_next();
                add(TokenType::escaped_character, m_next_index, escaped_index, m_next_index - escaped_index);
            } else if (c == '{') {
                add_default(TokenType::open);
            } else if (c == '}') {
                add_default(TokenType::close);
            } else if (c == ':') {
                ZENAK_TRY_VOID(name());
            } else if (c == '(') {
                ZENAK_TRY_VOID(regexp());
            } else {
                add_default(TokenType::character);
            }
        }
        add(TokenType::end, m_index, m_index, 0);
        return std::move(m_tokens);
    }

private:
    // Does no bounds check, so callers must know that m_next_index is inside the input.
    void get_next() {
        m_code_point = m_input[m_next_index];
        ++m_next_index;
    }
    void seek_and_get_next(std::size_t index) {
        m_next_index = index;
        get_next();
    }
    void add(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
        // The token records m_index as its start, so it has to be stored before m_index moves on.
        m_tokens.push_back({type, m_index, std::u32string(m_input.substr(value_position, value_length))});
        m_index = next_position;
    }
    void add_default(TokenType type) { add(type, m_next_index, m_index, m_next_index - m_index); }

    // Returns success under the lenient policy, having added a token, so a caller in the middle of
    // a scan must stop by itself.
    Result<void> tokenizing_error(std::size_t next_position, std::size_t value_position) {
        if (m_policy == TokenizePolicy::strict) return Error("invalid URL pattern: unexpected character");
        add(TokenType::invalid_character, next_position, value_position, next_position - value_position);
        return success();
    }

    // The end is tracked in name_position because m_next_index has already passed the code point
    // that stopped the scan. In ":id/x" the value runs from 1 to 3, and the "/" is left for the
    // next token.
    Result<void> name() {
        std::size_t name_position = m_next_index;
        std::size_t name_start = name_position;
        while (name_position < m_input.size()) {
            seek_and_get_next(name_position);
            if (!is_valid_name_code_point(m_code_point, name_position == name_start)) break;
            name_position = m_next_index;
        }
        if (name_position <= name_start) return tokenizing_error(name_start, m_index);
        add(TokenType::name, name_position, name_start, name_position - name_start);
        return success();
    }

    // Reads up to the matching ")". Under the lenient policy a failure yields a token for the "("
    // alone, and scanning resumes right after it.
    Result<void> regexp() {
        std::size_t depth = 1;
        std::size_t position = m_next_index;
        std::size_t start = position;
        bool error = false;
        while (position < m_input.size()) {
            seek_and_get_next(position);
            char32_t c = m_code_point;
            if (c > 0x7F) {
                ZENAK_TRY_VOID(tokenizing_error(start, m_index));
                error = true;
                break;
            }
            // The text is later placed behind a "(" in the generated source, where a leading "?"
            // would change the kind of group.
            if (position == start && c == '?') {
                ZENAK_TRY_VOID(tokenizing_error(start, m_index));
                error = true;
                break;
            }
            if (c == '\\') {
                if (position == m_input.size() - 1) {
                    ZENAK_TRY_VOID(tokenizing_error(start, m_index));
                    error = true;
                    break;
                }
                // The escaped character is skipped together with its backslash, so "\)" does not
                // close the group.
                get_next();
                if (m_code_point > 0x7F) {
                    ZENAK_TRY_VOID(tokenizing_error(start, m_index));
                    error = true;
                    break;
                }
                position = m_next_index;
                continue;
            }
            if (c == ')') {
                --depth;
                if (depth == 0) {
                    position = m_next_index;
                    break;
                }
            } else if (c == '(') {
                ++depth;
                if (position == m_input.size() - 1) {
                    ZENAK_TRY_VOID(tokenizing_error(start, m_index));
                    error = true;
                    break;
                }
                std::size_t temporary = m_next_index;
                get_next();
                // A plain nested capture is refused: "(a(b))" fails while "(a(?:b))" passes.
                if (m_code_point != '?') {
                    ZENAK_TRY_VOID(tokenizing_error(start, m_index));
                    error = true;
                    break;
                }
                // Steps back so that the "?" is read again as the next code point.
                m_next_index = temporary;
            }
            position = m_next_index;
        }
        // The invalid token has already been added, so falling through would add a second one.
        if (error) return success();
        if (depth != 0) return tokenizing_error(start, m_index);
        // Leaves out the closing bracket: for "(ab)" at offset 0, start is 1 and position 4, which
        // gives length 2.
        std::size_t length = position - start - 1;
        if (length == 0) return tokenizing_error(start, m_index);
        add(TokenType::regexp, position, start, length);
        return success();
    }

    std::u32string_view m_input;
    TokenizePolicy m_policy;
    std::vector<Token> m_tokens;
    std::size_t m_index = 0;
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

}  // namespace zenak::urlpattern_detail
