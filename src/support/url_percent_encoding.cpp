// Percent-encode sets, UTF-8 percent-encoding and percent-decoding.
#include "support/url.h"
#include "support/url_code_points.h"

namespace zenak {

namespace url_detail {

// A code point inside the set is written as its UTF-8 bytes, one %XX each, so U+00E9 becomes
// %C3%A9.
void append_percent_encoded(std::string& out, char32_t code_point, PercentEncodeSet set) {
    if (!in_percent_encode_set(code_point, set)) {
        append_utf8(out, code_point);
        return;
    }
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string bytes;
    append_utf8(bytes, code_point);
    for (unsigned char byte : bytes) {
        out.push_back('%');
        out.push_back(k_hex[byte >> 4]);
        out.push_back(k_hex[byte & 0xF]);
    }
}

}  // namespace url_detail

// The tests run from the smallest set upward and each early return closes one set, so moving a
// line changes the sets that follow it.
bool in_percent_encode_set(char32_t c, PercentEncodeSet set) {
    // Each set is the previous one of its chain plus a few ASCII characters.
    if (c <= 0x1F || c > 0x7E) return true;
    if (set == PercentEncodeSet::C0Control) return false;
    // Fragment stands apart from the chain: it holds the backtick but not '#', while Query holds
    // '#' but not the backtick.
    if (set == PercentEncodeSet::Fragment) return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
    if (set == PercentEncodeSet::Query) return false;
    if (set == PercentEncodeSet::SpecialQuery) return c == '\'';
    if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
    if (set == PercentEncodeSet::Path) return false;
    if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|') return true;
    if (set == PercentEncodeSet::Userinfo) return false;
    if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
    if (set == PercentEncodeSet::Component) return false;
    return c == '!' || (c >= '\'' && c <= ')') || c == '~';
}

std::string utf8_percent_encode(std::string_view input, PercentEncodeSet set, SpaceEncoding space) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : url_detail::decode_utf8(input)) {
        // This comes before the set lookup, so a space turns into '+' whatever the set says. A
        // literal '+' stays distinct from it only when the set holds '+', as Component does.
        if (space == SpaceEncoding::Plus && c == ' ') {
            out.push_back('+');
            continue;
        }
        url_detail::append_percent_encoded(out, c, set);
    }
    return out;
}

// Decodes in one pass and yields raw bytes, which need not be valid UTF-8. A '%' without two hex
// digits after it is copied as it stands, and so is '+'.
std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && url_detail::is_ascii_hex_digit(input[i + 1]) &&
            url_detail::is_ascii_hex_digit(input[i + 2])) {
            out.push_back(
                static_cast<char>(url_detail::hex_value(input[i + 1]) * 16 + url_detail::hex_value(input[i + 2])));
            // Steps past both digits so that decoded output is not read again: "%2541" gives
            // "%41", not "A".
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

}  // namespace zenak
