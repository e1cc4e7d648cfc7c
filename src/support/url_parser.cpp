// The basic URL parser: a state machine over the input's code points.
#include "support/url.h"
#include "support/url_code_points.h"

#include <utility>

namespace zenak {

namespace {

using namespace url_detail;

// Reads a URL code point by code point and fills a Url field by field as each component is
// recognised. parse_url trims and filters the text and starts BasicUrlParser at SchemeStart, while
// parse_url_with_state_override starts it in a chosen state to change part of an existing Url. run
// passes each code point to the handler for m_state, which stores data, picks the next state and
// may move m_pointer to skip or reread input. The handlers share m_buffer, which has to be empty
// when the next component begins. Hosts go to parse_host, and the first error ends the run.
constexpr char32_t k_eof = 0xFFFFFFFF;

Error relative_without_base() { return Error("relative URL without a base"); }
Error relative_with_opaque_base() { return Error("relative URL with a cannot-be-a-base base"); }
Error empty_host() { return Error("empty host"); }
Error invalid_port() { return Error("invalid port number"); }
Error invalid_scheme() { return Error("invalid scheme"); }

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
bool is_tab_or_newline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

// A template so that it takes both UTF-8 segments and code-point text. It accepts "C|" as well as
// "C:".
template <typename Text>
bool is_windows_drive_letter(const Text& text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// Accepts "C:" but not "C|", which path rewrites when it stores the first segment of a file path.
bool is_normalized_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// A drive letter followed by the end or by one of / \ ? #.
bool starts_with_windows_drive_letter(std::u32string_view rest) {
    // "C|" and "C:/x" qualify, but "C:x" does not, since there the letter is just the start of a
    // longer segment.
    if (rest.size() < 2 || !is_windows_drive_letter(rest.substr(0, 2))) return false;
    if (rest.size() == 2) return true;
    char32_t third = rest[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// `lower` must already be in lower case, because only `text` is folded.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (ascii_lower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(lower[i])) return false;
    return true;
}

// Escapes in a path are not decoded, so the escaped spelling has to be recognised here: a segment
// "%2E" counts as ".".
bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
           equals_ignoring_ascii_case(segment, "%2e.") || equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Drops the last segment, except that a file URL keeps a lone drive letter: ".." cannot climb
// above "C:". An empty path is left as it is.
void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
    if (!url.path.empty()) url.path.pop_back();
}

// Outcome of one step of the state machine.
enum class Step { Continue, Return };

// Good for one run, since the buffers and flags are not reset. It refers to the base and the
// target Url without owning them, so both must outlive it. The target is changed as parsing goes
// along and is not restored after an error.
class BasicUrlParser {
public:
    BasicUrlParser(std::u32string input, const Url* base, Url& url, std::optional<UrlParserState> state_override)
        : m_input(std::move(input)),
          m_base(base),
          m_url(url),
          m_override(state_override),
          m_state(state_override.value_or(UrlParserState::SchemeStart)) {}

    // After the last code point, one more step with k_eof lets the current state finish its
    // component. A handler that wants the next state to see the same code point decrements
    // m_pointer, and the loop's increment brings it back. Step::Return ends the run with success
    // even if input is left.
    Result<void> run() {
        // Signed arithmetic is needed because m_pointer becomes -1 when a handler steps back from
        // the first code point.
        const long end = static_cast<long>(m_input.size());
        for (m_pointer = 0;; ++m_pointer) {
            char32_t c = m_pointer < end ? m_input[static_cast<size_t>(m_pointer)] : k_eof;
            auto step = ZENAK_TRY(run_state(c));
            // A state may step back from the end to let the next state see it too.
            if (step == Step::Return || m_pointer >= end) return success();
        }
    }

private:
    // The code points after the current one.
    std::u32string_view remaining() const {
        size_t next = static_cast<size_t>(m_pointer + 1);
        if (next >= m_input.size()) return {};
        return std::u32string_view(m_input).substr(next);
    }
    std::u32string_view from_pointer() const {
        if (m_pointer >= static_cast<long>(m_input.size())) return {};
        return std::u32string_view(m_input).substr(static_cast<size_t>(m_pointer));
    }
    bool remaining_starts_with(char32_t c) const {
        auto rest = remaining();
        return !rest.empty() && rest[0] == c;
    }
    // Looks at the scheme stored so far, so the answer changes once scheme, relative or file
    // assigns m_url.scheme.
    bool special() const { return is_special_scheme(m_url.scheme); }
    bool is_special_backslash(char32_t c) const { return c == '\\' && special(); }

    Result<Step> run_state(char32_t c) {
        switch (m_state) {
            case UrlParserState::SchemeStart: return scheme_start(c);
            case UrlParserState::Scheme: return scheme(c);
            case UrlParserState::NoScheme: return no_scheme(c);
            case UrlParserState::SpecialRelativeOrAuthority:
                if (c == '/' && remaining_starts_with('/')) {
                    m_state = UrlParserState::SpecialAuthorityIgnoreSlashes;
                    ++m_pointer;
                } else {
                    m_state = UrlParserState::Relative;
                    --m_pointer;
                }
                return Step::Continue;
            case UrlParserState::PathOrAuthority:
                if (c == '/') {
                    m_state = UrlParserState::Authority;
                } else {
                    m_state = UrlParserState::Path;
                    --m_pointer;
                }
                return Step::Continue;
            case UrlParserState::Relative: return relative(c);
            case UrlParserState::RelativeSlash: return relative_slash(c);
            case UrlParserState::SpecialAuthoritySlashes:
                m_state = UrlParserState::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining_starts_with('/'))
                    ++m_pointer;
                else
                    --m_pointer;
                return Step::Continue;
            case UrlParserState::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    m_state = UrlParserState::Authority;
                    --m_pointer;
                }
                return Step::Continue;
            case UrlParserState::Authority: return authority(c);
            case UrlParserState::Host:
            case UrlParserState::Hostname: return host(c);
            case UrlParserState::Port: return port(c);
            case UrlParserState::File: return file(c);
            case UrlParserState::FileSlash: return file_slash(c);
            case UrlParserState::FileHost: return file_host(c);
            case UrlParserState::PathStart: return path_start(c);
            case UrlParserState::Path: return path(c);
            case UrlParserState::OpaquePath: return opaque_path(c);
            case UrlParserState::Query: return query(c);
            case UrlParserState::Fragment:
                // An override may start here with no fragment set, and k_eof must not be encoded
                // as if it were text.
                if (!m_url.fragment) m_url.fragment = std::string();
                if (c != k_eof) append_percent_encoded(*m_url.fragment, c, PercentEncodeSet::Fragment);
                return Step::Continue;
        }
        return Step::Continue;
    }

    // A text that does not begin with a letter has no scheme, so NoScheme gets the same code point
    // to try it as a relative reference. An override has no such alternative and fails.
    Result<Step> scheme_start(char32_t c) {
        if (is_ascii_alpha(c)) {
            m_buffer.push_back(ascii_lower(c));
            m_state = UrlParserState::Scheme;
        } else if (!m_override) {
            m_state = UrlParserState::NoScheme;
            --m_pointer;
        } else {
            return invalid_scheme();
        }
        return Step::Continue;
    }

    Result<Step> scheme(char32_t c) {
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
            m_buffer.push_back(ascii_lower(c));
            return Step::Continue;
        }
        if (c == ':') {
            std::string new_scheme = encode_utf8(m_buffer);
            // These checks compare against the old scheme, so they must run before the assignment
            // below. Changing "https" to "foo" is refused because only one of them is special, and
            // the refusal counts as success.
            if (m_override) {
                // Changes the URL API does not allow leave the URL as it is.
                if (special() != is_special_scheme(new_scheme)) return Step::Return;
                if ((m_url.has_credentials() || m_url.port) && new_scheme == "file") return Step::Return;
                if (m_url.scheme == "file" && m_url.host && m_url.host->kind == HostKind::Empty) return Step::Return;
            }
            m_url.scheme = std::move(new_scheme);
            if (m_override) {
                // A port that is the default of the new scheme is dropped: 443 on an http URL
                // disappears when the scheme becomes https.
                if (m_url.port && m_url.port == default_port_for_scheme(m_url.scheme)) m_url.port.reset();
                return Step::Return;
            }
            m_buffer.clear();
            // The file test comes first because file URLs have states of their own. The base is
            // consulted next, as a matching special scheme can still mean a relative reference.
            if (m_url.scheme == "file") {
                m_state = UrlParserState::File;
            } else if (special() && m_base && m_base->scheme == m_url.scheme) {
                m_state = UrlParserState::SpecialRelativeOrAuthority;
            } else if (special()) {
                m_state = UrlParserState::SpecialAuthoritySlashes;
            } else if (remaining_starts_with('/')) {
                m_state = UrlParserState::PathOrAuthority;
                ++m_pointer;
            } else {
                // With no slash after the colon, as in "mailto:x", the rest is kept as one string
                // instead of segments.
                m_url.opaque_path = std::string();
                m_url.path.clear();
                m_state = UrlParserState::OpaquePath;
            }
            return Step::Continue;
        }
        if (!m_override) {
            m_buffer.clear();
            m_state = UrlParserState::NoScheme;
            // The loop's increment turns -1 into 0, so NoScheme reads the text from its start.
            // "a/b" looks like a scheme until the '/' and is then reread as a relative path.
            m_pointer = -1;
            return Step::Continue;
        }
        return invalid_scheme();
    }

    Result<Step> no_scheme(char32_t c) {
        if (!m_base) return relative_without_base();
        // An opaque path has no segments to resolve against, so only a fragment can be applied:
        // with the base "mailto:x", "#f" works and "y" fails.
        if (m_base->has_opaque_path() && c != '#') return relative_with_opaque_base();
        if (m_base->has_opaque_path()) {
            m_url.scheme = m_base->scheme;
            m_url.opaque_path = m_base->opaque_path;
            m_url.path.clear();
            m_url.query = m_base->query;
            m_url.fragment = std::string();
            m_state = UrlParserState::Fragment;
        } else {
            m_state = m_base->scheme != "file" ? UrlParserState::Relative : UrlParserState::File;
            --m_pointer;
        }
        return Step::Continue;
    }

    void copy_authority_from_base() {
        m_url.username = m_base->username;
        m_url.password = m_base->password;
        m_url.host = m_base->host;
        m_url.port = m_base->port;
    }

    // Needs a base, which the states leading here have checked. The scheme is copied first because
    // is_special_backslash depends on it.
    Result<Step> relative(char32_t c) {
        m_url.scheme = m_base->scheme;
        if (c == '/' || is_special_backslash(c)) {
            m_state = UrlParserState::RelativeSlash;
            return Step::Continue;
        }
        // Not done before the slash test, since after a slash relative_slash may find a new
        // authority.
        copy_authority_from_base();
        m_url.path = m_base->path;
        m_url.query = m_base->query;
        if (c == '?') {
            m_url.query = std::string();
            m_state = UrlParserState::Query;
        } else if (c == '#') {
            m_url.fragment = std::string();
            m_state = UrlParserState::Fragment;
        } else if (c != k_eof) {
            m_url.query.reset();
            shorten_path(m_url);
            m_state = UrlParserState::Path;
            --m_pointer;
        }
        return Step::Continue;
    }

    // "//h" starts a new authority, while "/p" keeps the one of the base. The base's path is not
    // copied, so either way the path is built anew.
    Result<Step> relative_slash(char32_t c) {
        if (special() && (c == '/' || c == '\\')) {
            m_state = UrlParserState::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            m_state = UrlParserState::Authority;
        } else {
            copy_authority_from_base();
            m_state = UrlParserState::Path;
            --m_pointer;
        }
        return Step::Continue;
    }

    // Text before an '@' is userinfo and text after the last one is the host, which cannot be told
    // apart until a delimiter arrives. So code points are buffered, turned into credentials at
    // each '@', and otherwise left for host to read again.
    Result<Step> authority(char32_t c) {
        if (c == '@') {
            // The previous '@' turned out to be part of the userinfo, so it is put back in escaped
            // form: in "a@b@h" the buffer becomes "%40b" at the second '@'.
            if (m_at_sign_seen) m_buffer.insert(0, U"%40");
            m_at_sign_seen = true;
            for (char32_t code_point : m_buffer) {
                // Only the first ':' separates name and password. In "u:p:q" the second one
                // belongs to the password.
                if (code_point == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                append_percent_encoded(m_password_token_seen ? m_url.password : m_url.username, code_point,
                                       PercentEncodeSet::Userinfo);
            }
            m_buffer.clear();
        } else if (c == k_eof || c == '/' || c == '?' || c == '#' || is_special_backslash(c)) {
            if (m_at_sign_seen && m_buffer.empty()) return empty_host();
            // Goes back to just before the buffered text. For "h/" the buffer holds one code
            // point, so the pointer moves back two and the loop's increment lands on 'h'.
            m_pointer -= static_cast<long>(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = UrlParserState::Host;
        } else {
            m_buffer.push_back(c);
        }
        return Step::Continue;
    }

    Result<Step> host(char32_t c) {
        // File URLs take no port and treat drive letters and "localhost" specially, so file_host
        // rereads this code point.
        if (m_override && m_url.scheme == "file") {
            --m_pointer;
            m_state = UrlParserState::FileHost;
        } else if (c == ':' && !m_inside_brackets) {
            if (m_buffer.empty()) return empty_host();
            // The host is not stored yet at this point, so a refused port leaves the URL
            // unchanged.
            if (m_override == UrlParserState::Hostname) return Error("invalid host: a port is not allowed here");
            m_url.host =
                ZENAK_TRY(parse_host(encode_utf8(m_buffer), special() ? HostParsing::Special : HostParsing::Opaque));
            m_buffer.clear();
            m_state = UrlParserState::Port;
        } else if (c == k_eof || c == '/' || c == '?' || c == '#' || is_special_backslash(c)) {
            // The delimiter belongs to the next state, so PathStart sees it again.
            --m_pointer;
            if (special() && m_buffer.empty()) return empty_host();
            // An override may not empty the host while credentials or a port still depend on it.
            // The URL stays as it was and no error is reported.
            if (m_override && m_buffer.empty() && (m_url.has_credentials() || m_url.port)) return Step::Return;
            m_url.host =
                ZENAK_TRY(parse_host(encode_utf8(m_buffer), special() ? HostParsing::Special : HostParsing::Opaque));
            m_buffer.clear();
            m_state = UrlParserState::PathStart;
            if (m_override) return Step::Return;
        } else {
            // Colons between brackets belong to an IPv6 address: in "[::1]:81" only the last one
            // starts the port.
            if (c == '[') m_inside_brackets = true;
            if (c == ']') m_inside_brackets = false;
            m_buffer.push_back(c);
        }
        return Step::Continue;
    }

    Result<Step> port(char32_t c) {
        if (is_ascii_digit(c)) {
            m_buffer.push_back(c);
            return Step::Continue;
        }
        if (c == k_eof || c == '/' || c == '?' || c == '#' || is_special_backslash(c) || m_override) {
            if (!m_buffer.empty()) {
                uint32_t value = 0;
                for (char32_t digit : m_buffer) {
                    value = value * 10 + (digit - '0');
                    // Checking after each digit rejects long numbers before the 32-bit value can
                    // overflow.
                    if (value > 65535) return invalid_port();
                }
                auto port = static_cast<uint16_t>(value);
                if (default_port_for_scheme(m_url.scheme) == port)
                    m_url.port.reset();
                else
                    m_url.port = port;
                m_buffer.clear();
                if (m_override) return Step::Return;
            }
            if (m_override) return invalid_port();
            m_state = UrlParserState::PathStart;
            --m_pointer;
            return Step::Continue;
        }
        return invalid_port();
    }

    Result<Step> file(char32_t c) {
        m_url.scheme = "file";
        m_url.host = Host{};
        if (c == '/' || c == '\\') {
            m_state = UrlParserState::FileSlash;
        } else if (m_base && m_base->scheme == "file") {
            m_url.host = m_base->host;
            m_url.path = m_base->path;
            m_url.query = m_base->query;
            if (c == '?') {
                m_url.query = std::string();
                m_state = UrlParserState::Query;
            } else if (c == '#') {
                m_url.fragment = std::string();
                m_state = UrlParserState::Fragment;
            } else if (c != k_eof) {
                m_url.query.reset();
                if (!starts_with_windows_drive_letter(from_pointer()))
                    shorten_path(m_url);
                else
                    m_url.path.clear();
                m_state = UrlParserState::Path;
                --m_pointer;
            }
        } else {
            m_state = UrlParserState::Path;
            --m_pointer;
        }
        return Step::Continue;
    }

    Result<Step> file_slash(char32_t c) {
        if (c == '/' || c == '\\') {
            m_state = UrlParserState::FileHost;
            return Step::Continue;
        }
        if (m_base && m_base->scheme == "file") {
            m_url.host = m_base->host;
            if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->path.empty() &&
                is_normalized_windows_drive_letter(m_base->path[0]))
                m_url.path.push_back(m_base->path[0]);
        }
        m_state = UrlParserState::Path;
        --m_pointer;
        return Step::Continue;
    }

    Result<Step> file_host(char32_t c) {
        if (c != k_eof && c != '/' && c != '\\' && c != '?' && c != '#') {
            m_buffer.push_back(c);
            return Step::Continue;
        }
        // The next state rereads the delimiter. After a drive letter this makes path push the "C|"
        // waiting in m_path_buffer and rewrite it as "C:".
        --m_pointer;
        if (!m_override && is_windows_drive_letter(m_buffer)) {
            // "file://C|/x": the drive letter is the path's first segment, not a host.
            m_path_buffer = encode_utf8(m_buffer);
            m_buffer.clear();
            m_state = UrlParserState::Path;
        } else if (m_buffer.empty()) {
            m_url.host = Host{};
            if (m_override) return Step::Return;
            m_state = UrlParserState::PathStart;
        } else {
            Host host = ZENAK_TRY(parse_host(encode_utf8(m_buffer), HostParsing::Special));
            if (host.kind == HostKind::Domain && host.name == "localhost") host = Host{};
            m_url.host = std::move(host);
            if (m_override) return Step::Return;
            m_buffer.clear();
            m_state = UrlParserState::PathStart;
        }
        return Step::Continue;
    }

    Result<Step> path_start(char32_t c) {
        if (special()) {
            m_state = UrlParserState::Path;
            if (c != '/' && c != '\\') --m_pointer;
        } else if (!m_override && c == '?') {
            m_url.query = std::string();
            m_state = UrlParserState::Query;
        } else if (!m_override && c == '#') {
            m_url.fragment = std::string();
            m_state = UrlParserState::Fragment;
        } else if (c != k_eof) {
            m_state = UrlParserState::Path;
            // A leading '/' is consumed, while any other code point is already part of the first
            // segment.
            if (c != '/') --m_pointer;
        } else if (m_override && !m_url.host) {
            // Without a host, an empty override still leaves one empty segment in the path.
            m_url.path.emplace_back();
        }
        return Step::Continue;
    }

    Result<Step> path(char32_t c) {
        bool slash = c == '/' || is_special_backslash(c);
        // With an override, '?' and '#' do not end the path but go into the segment through
        // append_percent_encoded.
        if (c == k_eof || slash || (!m_override && (c == '?' || c == '#'))) {
            if (is_double_dot_segment(m_path_buffer)) {
                shorten_path(m_url);
                // A dot segment at the end of the path leaves a trailing slash: "/a/b/.." becomes
                // "a" plus an empty segment, or "/a/". If a slash follows, the next segment takes
                // that place.
                if (!slash) m_url.path.emplace_back();
            } else if (is_single_dot_segment(m_path_buffer)) {
                if (!slash) m_url.path.emplace_back();
            } else {
                // Applies to the first segment of a file path alone, so that "C|" is stored as
                // "C:" and shorten_path and file_slash recognise it as a drive.
                if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_path_buffer))
                    m_path_buffer[1] = ':';
                m_url.path.push_back(std::move(m_path_buffer));
            }
            m_path_buffer.clear();
            if (c == '?') {
                m_url.query = std::string();
                m_state = UrlParserState::Query;
            } else if (c == '#') {
                m_url.fragment = std::string();
                m_state = UrlParserState::Fragment;
            }
        } else {
            append_percent_encoded(m_path_buffer, c, PercentEncodeSet::Path);
        }
        return Step::Continue;
    }

    // Slashes and dot segments have no meaning here, and the text is appended to a single string.
    Result<Step> opaque_path(char32_t c) {
        if (!m_url.opaque_path) m_url.opaque_path = std::string();
        if (c == '?') {
            m_url.query = std::string();
            m_state = UrlParserState::Query;
        } else if (c == '#') {
            m_url.fragment = std::string();
            m_state = UrlParserState::Fragment;
        } else if (c == ' ') {
            // A space before the query or fragment is encoded so that removing those
            // later cannot leave the path ending in a space.
            auto rest = remaining();
            bool before_query_or_fragment = !rest.empty() && (rest[0] == '?' || rest[0] == '#');
            *m_url.opaque_path += before_query_or_fragment ? "%20" : " ";
        } else if (c != k_eof) {
            append_percent_encoded(*m_url.opaque_path, c, PercentEncodeSet::C0Control);
        }
        return Step::Continue;
    }

    // Collects the query and encodes it when it ends. With an override, '#' does not end it and is
    // encoded along with the rest.
    Result<Step> query(char32_t c) {
        if ((!m_override && c == '#') || c == k_eof) {
            // An override may start here on a URL with no query, while the other states have
            // already set an empty one.
            if (!m_url.query) m_url.query = std::string();
            auto set = special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query;
            for (char32_t code_point : m_buffer) append_percent_encoded(*m_url.query, code_point, set);
            m_buffer.clear();
            if (c == '#') {
                m_url.fragment = std::string();
                m_state = UrlParserState::Fragment;
            }
        } else {
            m_buffer.push_back(c);
        }
        return Step::Continue;
    }

    std::u32string m_input;
    // Null when there is no base, and only read from.
    const Url* m_base;
    Url& m_url;
    // Set when part of an existing URL is being changed. Handlers then stop after their component
    // and do not treat a missing scheme as a relative reference.
    std::optional<UrlParserState> m_override;
    UrlParserState m_state;
    // Index of the current code point. It can be -1 for a moment, until the loop increments it.
    long m_pointer = 0;
    std::u32string m_buffer;    // code points not yet encoded (scheme, authority, host, port, query)
    std::string m_path_buffer;  // the current path segment, already percent-encoded
    // Lets authority tell a missing host after '@' from an empty authority, and escape an earlier
    // '@'.
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    // Stays set across a later '@', so text after it continues the password.
    bool m_password_token_seen = false;
};

// Done before parsing, so a URL broken across lines reads as one: "ht" and "tp:" on two lines give
// "http:".
std::u32string without_tabs_and_newlines(std::u32string input) {
    std::erase_if(input, is_tab_or_newline);
    return input;
}

}  // namespace

Result<Url> parse_url(std::string_view text, const Url* base) {
    std::u32string input = decode_utf8(text);
    size_t begin = 0;
    size_t end = input.size();
    while (begin < end && is_c0_control_or_space(input[begin])) ++begin;
    while (end > begin && is_c0_control_or_space(input[end - 1])) --end;
    input = without_tabs_and_newlines(input.substr(begin, end - begin));

    // A local object, returned only on success, so a failed parse hands out no partial result.
    Url url;
    ZENAK_TRY_VOID(BasicUrlParser(std::move(input), base, url, std::nullopt).run());
    return url;
}

// Changes `url` in place, and an error does not undo earlier steps: with the Host state, "h:99999"
// stores the host before the port fails. Unlike parse_url, this does not trim spaces at the ends.
// A scheme override needs the ':' in its text, or it fails at the end.
Result<void> parse_url_with_state_override(std::string_view text, Url& url, UrlParserState state_override,
                                           const Url* base) {
    return BasicUrlParser(without_tabs_and_newlines(decode_utf8(text)), base, url, state_override).run();
}

}  // namespace zenak
