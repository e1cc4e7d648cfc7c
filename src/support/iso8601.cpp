/*
 * Parses ISO 8601 date-times by rewriting them into RFC 3339 text and handing that to
 * parse_rfc3339. as_rfc3339 walks the input once through a Reader, copying digits and supplying
 * the separators itself, so "20300501T100000+0200" becomes "2030-05-01T10:00:00+02:00". It checks
 * layout only: a month of 13 gets through to parse_rfc3339, which checks the ranges.
 */
#include "support/iso8601.h"

#include <string>

namespace zenak {
namespace {

// Reads the characters of a fixed-layout text one by one; every step fails softly, and the
// result is rewritten in RFC 3339 form for the range checks.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool digits(std::size_t count, std::string& out) {
        // m_at never passes the end, so the subtraction cannot wrap. A failed call leaves both the
        // position and out unchanged.
        if (m_text.size() - m_at < count) return false;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = m_text[m_at + i];
            if (c < '0' || c > '9') return false;
        }
        out.append(m_text.substr(m_at, count));
        m_at += count;
        return true;
    }

    bool take(char c) {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    bool take_any(std::string_view choices, char& taken) {
        if (m_at < m_text.size() && choices.find(m_text[m_at]) != std::string_view::npos) {
            taken = m_text[m_at++];
            return true;
        }
        return false;
    }

    bool at_digit() const { return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; }
    bool done() const { return m_at == m_text.size(); }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// The text rewritten as RFC 3339, or empty when it is not one of the accepted forms.
std::string as_rfc3339(std::string_view text) {
    Reader in(text);
    std::string out;
    if (!in.digits(4, out)) return {};
    // The first hyphen settles the format for date and time alike: "2030-0501" fails at the
    // missing second hyphen, and "203005-01" fails because a digit is due there.
    const bool extended = in.take('-');
    out += '-';
    if (!in.digits(2, out)) return {};
    if (extended && !in.take('-')) return {};
    out += '-';
    if (!in.digits(2, out)) return {};

    char separator = 0;
    if (!in.take_any("Tt ", separator)) return {};
    out += 'T';
    if (!in.digits(2, out)) return {};
    out += ':';
    if (extended && !in.take(':')) return {};
    if (!in.digits(2, out)) return {};
    out += ':';
    // Seconds are optional, but a colon taken here must be followed by two digits. A fraction is
    // accepted only after seconds, so "10:00.5" fails at the offset.
    if (extended ? in.take(':') : in.at_digit()) {
        if (!in.digits(2, out)) return {};
        char mark = 0;
        if (in.take_any(".,", mark)) {
            out += '.';
            if (!in.at_digit()) return {};
            while (in.at_digit()) in.digits(1, out);
        }
    } else {
        out += "00";
    }

    char sign = 0;
    if (in.take_any("Zz", sign)) {
        out += 'Z';
    } else if (in.take_any("+-", sign)) {
        out += sign;
        if (!in.digits(2, out)) return {};
        out += ':';
        // The offset's colon does not depend on the format chosen above; "+01" gets "00" minutes,
        // while "+01:" and "+013" fail.
        if (in.take(':')) {
            if (!in.digits(2, out)) return {};
        } else if (in.at_digit()) {
            if (!in.digits(2, out)) return {};
        } else {
            out += "00";
        }
    } else {
        return {};
    }
    // Leftover characters, as in "Zx", make the whole text fail; a successful result is never
    // empty, so empty can signal failure.
    return in.done() ? out : std::string();
}

}  // namespace

Result<DateTime> parse_iso8601(std::string_view text) {
    const std::string rfc3339 = as_rfc3339(text);
    if (rfc3339.empty()) return Error("not an ISO 8601 date-time with a UTC offset");
    return parse_rfc3339(rfc3339);
}

}  // namespace zenak
