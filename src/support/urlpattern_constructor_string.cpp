#include "support/urlpattern_detail.h"

namespace zenak {

namespace {

using namespace urlpattern_detail;

enum class State { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

class ConstructorStringParser {
public:
    ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
        : m_input(std::move(input)), m_tokens(std::move(tokens)) {}

    Result<UrlPatternInit> run() {
        while (m_token_index < m_tokens.size()) {
            m_token_increment = 1;
            if (m_tokens[m_token_index].type == TokenType::end) {
                if (m_state == State::init) {
                    rewind();
                    if (is_hash_prefix())
                        change_state(State::hash, 1);
                    else if (is_search_prefix())
                        change_state(State::search, 1);
                    else
                        change_state(State::pathname, 0);
                    m_token_index += m_token_increment;
                    continue;
                }
                if (m_state == State::authority) {
                    rewind_and_set_state(State::hostname);
                    m_token_index += m_token_increment;
                    continue;
                }
                change_state(State::done, 0);
                break;
            }
            if (m_group_depth > 0) {
                if (is_group_close()) {
                    --m_group_depth;
                } else {
                    m_token_index += m_token_increment;
                    continue;
                }
            }
            if (is_group_open()) {
                ++m_group_depth;
                m_token_index += m_token_increment;
                continue;
            }
            ZENAK_TRY_VOID(step());
            m_token_index += m_token_increment;
        }
        if (m_result.hostname && !m_result.port) m_result.port = std::string();
        return std::move(m_result);
    }

private:
    Result<void> step() {
        switch (m_state) {
            case State::init:
                if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
                break;
            case State::protocol:
                if (is_protocol_suffix()) {
                    ZENAK_TRY_VOID(compute_protocol_matches_special_scheme());
                    State next = State::pathname;
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next = State::authority;
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next = State::authority;
                    }
                    change_state(next, skip);
                }
                break;
            case State::authority:
                if (is_identity_terminator())
                    rewind_and_set_state(State::username);
                else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                    rewind_and_set_state(State::hostname);
                break;
            case State::username:
                if (is_password_prefix())
                    change_state(State::password, 1);
                else if (is_identity_terminator())
                    change_state(State::hostname, 1);
                break;
            case State::password:
                if (is_identity_terminator()) change_state(State::hostname, 1);
                break;
            case State::hostname:
                if (is_ipv6_open())
                    ++m_ipv6_bracket_depth;
                else if (is_ipv6_close())
                    --m_ipv6_bracket_depth;
                else if (is_port_prefix() && m_ipv6_bracket_depth == 0)
                    change_state(State::port, 1);
                else if (is_pathname_start())
                    change_state(State::pathname, 0);
                else if (is_search_prefix())
                    change_state(State::search, 1);
                else if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::port:
                if (is_pathname_start())
                    change_state(State::pathname, 0);
                else if (is_search_prefix())
                    change_state(State::search, 1);
                else if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::pathname:
                if (is_search_prefix())
                    change_state(State::search, 1);
                else if (is_hash_prefix())
                    change_state(State::hash, 1);
                break;
            case State::search:
                if (is_hash_prefix()) change_state(State::hash, 1);
                break;
            case State::hash:
            case State::done: break;
        }
        return success();
    }

    std::optional<std::string>* field(State state) {
        switch (state) {
            case State::protocol: return &m_result.protocol;
            case State::username: return &m_result.username;
            case State::password: return &m_result.password;
            case State::hostname: return &m_result.hostname;
            case State::port: return &m_result.port;
            case State::pathname: return &m_result.pathname;
            case State::search: return &m_result.search;
            case State::hash: return &m_result.hash;
            default: return nullptr;
        }
    }

    static bool in(State state, std::initializer_list<State> states) {
        for (State s : states) {
            if (s == state) return true;
        }
        return false;
    }

    void change_state(State new_state, std::size_t skip) {
        if (auto* target = field(m_state)) *target = make_component_string();
        if (m_state != State::init && new_state != State::done) {
            if (in(m_state, {State::protocol, State::authority, State::username, State::password}) &&
                in(new_state, {State::port, State::pathname, State::search, State::hash}) && !m_result.hostname) {
                m_result.hostname = std::string();
            }
            if (in(m_state, {State::protocol, State::authority, State::username, State::password, State::hostname,
                             State::port}) &&
                in(new_state, {State::search, State::hash}) && !m_result.pathname) {
                m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
            }
            if (in(m_state, {State::protocol, State::authority, State::username, State::password, State::hostname,
                             State::port, State::pathname}) &&
                new_state == State::hash && !m_result.search) {
                m_result.search = std::string();
            }
        }
        m_state = new_state;
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    void rewind() {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }

    void rewind_and_set_state(State state) {
        rewind();
        m_state = state;
    }

    const Token& safe_token(std::size_t index) const {
        if (index < m_tokens.size()) return m_tokens[index];
        return m_tokens.back();
    }

    bool is_non_special_pattern_char(std::size_t index, char32_t value) const {
        const Token& token = safe_token(index);
        if (token.value.size() != 1 || token.value[0] != value) return false;
        return token.type == TokenType::character || token.type == TokenType::escaped_character ||
               token.type == TokenType::invalid_character;
    }

    bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ':'); }
    bool next_is_authority_slashes() const {
        return is_non_special_pattern_char(m_token_index + 1, '/') &&
               is_non_special_pattern_char(m_token_index + 2, '/');
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, '@'); }
    bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ':'); }
    bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ':'); }
    bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, '/'); }
    bool is_search_prefix() const {
        if (is_non_special_pattern_char(m_token_index, '?')) return true;
        if (m_tokens[m_token_index].value != U"?") return false;
        if (m_token_index == 0) return true;
        TokenType previous = safe_token(m_token_index - 1).type;
        return !(previous == TokenType::name || previous == TokenType::regexp || previous == TokenType::close ||
                 previous == TokenType::asterisk);
    }
    bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, '#'); }
    bool is_group_open() const { return m_tokens[m_token_index].type == TokenType::open; }
    bool is_group_close() const { return m_tokens[m_token_index].type == TokenType::close; }
    bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, '['); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, ']'); }

    std::string make_component_string() const {
        const Token& token = m_tokens[m_token_index];
        std::size_t start = safe_token(m_component_start).index;
        std::size_t end = token.index;
        return encode_utf8(std::u32string_view(m_input).substr(start, end - start));
    }

    Result<void> compute_protocol_matches_special_scheme() {
        std::string protocol = make_component_string();
        UrlPatternComponent component =
            ZENAK_TRY(compile_component(protocol, canonicalize_protocol, default_options()));
        if (matches_special_scheme(component)) m_protocol_matches_special_scheme = true;
        return success();
    }

    std::u32string m_input;
    std::vector<Token> m_tokens;
    UrlPatternInit m_result;
    std::size_t m_component_start = 0;
    std::size_t m_token_index = 0;
    std::size_t m_token_increment = 1;
    std::size_t m_group_depth = 0;
    std::ptrdiff_t m_ipv6_bracket_depth = 0;
    bool m_protocol_matches_special_scheme = false;
    State m_state = State::init;
};

}  // namespace

Result<UrlPatternInit> parse_url_pattern_constructor_string(std::string_view input) {
    std::u32string text = decode_utf8(input);
    std::vector<Token> tokens = ZENAK_TRY(tokenize(text, TokenizePolicy::lenient));
    return ConstructorStringParser(std::move(text), std::move(tokens)).run();
}

}  // namespace zenak
