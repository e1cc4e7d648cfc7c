/*
 * Parses semantic versions, prints them and puts them in order. The parser walks the text once
 * with m_pos, reading three dotted numbers, then an optional '-' list and an optional '+' list,
 * and stops at the first error. Both lists are kept as plain strings without their leading mark;
 * to_string puts the mark back, and comparison splits them at the dots again. Ordering goes from
 * major down to build metadata, and the first difference decides.
 */
#include "support/semver.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

namespace zenak {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }
// An empty identifier does not count as numeric; the explicit test is needed because all_of is
// true for an empty range.
bool is_numeric(std::string_view id) { return !id.empty() && std::all_of(id.begin(), id.end(), is_digit); }

// Makes a character readable in an error message. Bytes outside printable ASCII appear in hex, so
// a UTF-8 "é" shows its first byte as '\xC3'. The unsigned cast stops a negative char from
// widening to more than two hex digits.
std::string quoted(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "'\\x%02X'", byte);
    return buffer;
}

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    Result<Version> parse() {
        if (m_text.empty()) return Error("empty string, expected a semver version");
        Version v;
        v.major = ZENAK_TRY(number("major version number"));
        ZENAK_TRY_VOID(dot("major version number"));
        v.minor = ZENAK_TRY(number("minor version number"));
        ZENAK_TRY_VOID(dot("minor version number"));
        v.patch = ZENAK_TRY(number("patch version number"));
        if (peek() == '-') {
            ++m_pos;
            // Pre-release comes before build metadata: a '-' after the '+' is simply an identifier
            // character, so "1.0.0+a-b" has build "a-b" and no pre-release.
            v.pre = ZENAK_TRY(identifiers("pre-release identifier", LeadingZeros::Refused));
        }
        if (peek() == '+') {
            ++m_pos;
            v.build = ZENAK_TRY(identifiers("build metadata", LeadingZeros::Allowed));
        }
        if (!at_end()) {
            // Names the last part that was read, so "1.2.3+a+b" reports '+' after build metadata.
            const char* after = !v.build.empty() ? "build metadata"
                                : !v.pre.empty() ? "pre-release identifier"
                                                 : "patch version number";
            return Error("unexpected character " + quoted(m_text[m_pos]) + " after " + after);
        }
        return v;
    }

private:
    enum class LeadingZeros { Allowed, Refused };

    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }

    Error unexpected(std::string_view what) const {
        if (at_end()) return Error("unexpected end of input while parsing " + std::string(what));
        return Error("unexpected character " + quoted(m_text[m_pos]) + " while parsing " + std::string(what));
    }

    Result<std::uint64_t> number(std::string_view what) {
        const std::size_t start = m_pos;
        std::uint64_t value = 0;
        while (!at_end() && is_digit(m_text[m_pos])) {
            const std::uint64_t digit = static_cast<std::uint64_t>(m_text[m_pos] - '0');
            // Tests before multiplying, so value * 10 + digit cannot wrap. With value
            // 1844674407370955161, a next digit 5 just fits and a 6 is refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return Error("value of " + std::string(what) + " exceeds 18446744073709551615");
            value = value * 10 + digit;
            ++m_pos;
        }
        if (m_pos == start) return unexpected(what);
        // A lone "0" is valid, while "01" is not.
        if (m_pos - start > 1 && m_text[start] == '0') return Error("invalid leading zero in " + std::string(what));
        return value;
    }

    Result<void> dot(std::string_view after) {
        if (peek() == '.') {
            ++m_pos;
            return success();
        }
        if (at_end()) return Error("unexpected end of input after " + std::string(after) + ", expected '.'");
        return Error("unexpected character " + quoted(m_text[m_pos]) + " after " + std::string(after) +
                     ", expected '.'");
    }

    // One or more dot-separated identifiers, up to the first character that cannot continue them.
    Result<std::string> identifiers(std::string_view what, LeadingZeros leading_zeros) {
        const std::size_t start = m_pos;
        while (true) {
            const std::size_t id_start = m_pos;
            while (!at_end() && is_identifier_char(m_text[m_pos])) ++m_pos;
            const std::string_view id = m_text.substr(id_start, m_pos - id_start);
            if (id.empty()) {
                // A missing segment, as in "1.0.0-a..b" or "1.0.0-", gets its own message; any
                // other character that cannot start an identifier, as in "1.0.0-$", is named
                // instead.
                if (at_end() || m_text[m_pos] == '.' || m_text[m_pos] == '+')
                    return Error("empty identifier segment in " + std::string(what));
                return unexpected(what);
            }
            // Concerns all-digit identifiers: "01" is refused in a pre-release, but "0a" and "0"
            // pass.
            if (leading_zeros == LeadingZeros::Refused && id.size() > 1 && id[0] == '0' && is_numeric(id))
                return Error("invalid leading zero in " + std::string(what));
            if (peek() != '.') break;
            ++m_pos;
        }
        return std::string(m_text.substr(start, m_pos - start));
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Cuts at each dot, so "rc.1" gives "rc" and "1". The pieces are views into the caller's
// characters and must not outlive them.
std::vector<std::string_view> split_identifiers(std::string_view list) {
    std::vector<std::string_view> ids;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = list.find('.', start);
        ids.push_back(list.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return ids;
        start = dot + 1;
    }
}

// Two numeric identifiers compare by value, a numeric one sorts before a textual one, and two
// textual ones compare byte by byte, which puts "B" before "a".
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // By value, for numbers of any length: without leading zeros the longer is larger.
        const std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        // An all-zero identifier makes find_first_not_of return npos; min turns that into the
        // length, so the stripped value is empty and sorts below the others.
        const std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (auto c = a_value.size() <=> b_value.size(); c != 0) return c;
        // With equal lengths, text order is numeric order. The length test above already put "9"
        // before "10", which plain text order would reverse.
        if (auto c = a_value.compare(b_value) <=> 0; c != 0) return c;
        // Keeps "1" and "01" distinct, with "1" first. Parsed build metadata can contain such
        // zeros.
        return a.size() <=> b.size();  // same value: fewer leading zeros first
    }
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

// REQUIRES: both lists non-empty.
std::strong_ordering compare_identifier_lists(std::string_view a, std::string_view b) {
    const auto a_ids = split_identifiers(a);
    const auto b_ids = split_identifiers(b);
    const std::size_t shared = std::min(a_ids.size(), b_ids.size());
    for (std::size_t i = 0; i < shared; ++i)
        if (auto c = compare_identifier(a_ids[i], b_ids[i]); c != 0) return c;
    // When the shared identifiers are equal, the shorter list comes first: "alpha" before
    // "alpha.1".
    return a_ids.size() <=> b_ids.size();
}

}  // namespace

Result<Version> Version::parse(std::string_view text) { return Parser(text).parse(); }

Result<Version> Version::parse_tagged(std::string_view text) {
    // Drops every leading 'v', so "v1.2.3" and "vv1.2.3" read alike. For text with nothing else,
    // min keeps substr in range and parse reports an empty string.
    return parse(text.substr(std::min(text.find_first_not_of('v'), text.size())));
}

std::string Version::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A pre-release comes before its release: 1.0.0-rc.1 < 1.0.0. Past this test both lists are
    // empty or both are filled, so checking one side is enough.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (!a.pre.empty())
        if (auto c = compare_identifier_lists(a.pre, b.pre); c != 0) return c;
    // The opposite of the pre-release rule: 1.0.0 < 1.0.0+a. Semver precedence ignores build
    // metadata, but here it breaks ties, so versions that differ in it do not compare as equal.
    if (a.build.empty() != b.build.empty())
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!a.build.empty()) return compare_identifier_lists(a.build, b.build);
    return std::strong_ordering::equal;
}

}  // namespace zenak
