// Percent-encode sets, UTF-8 percent-encoding and percent-decoding.
#include "support/url.h"
#include "support/url_code_points.h"

namespace zenak {

namespace url_detail {

std::u32string decode_utf8(std::string_view input) {
    std::u32string out;
    out.reserve(input.size());
    char32_t code_point = 0;
    int bytes_needed = 0;
    int bytes_seen = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    for (size_t i = 0; i < input.size();) {
        unsigned char byte = static_cast<unsigned char>(input[i]);
        if (bytes_needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                out.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) lower = 0xA0;
                if (byte == 0xED) upper = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) lower = 0x90;
                if (byte == 0xF4) upper = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x7;
            } else {
                out.push_back(0xFFFD);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The byte starts something new: replace what was gathered and read it again.
            code_point = 0;
            bytes_needed = bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(0xFFFD);
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen == bytes_needed) {
            out.push_back(code_point);
            code_point = 0;
            bytes_needed = bytes_seen = 0;
        }
    }
    if (bytes_needed != 0) out.push_back(0xFFFD);
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : input) append_utf8(out, c);
    return out;
}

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

bool in_percent_encode_set(char32_t c, PercentEncodeSet set) {
    // Each set is the previous one of its chain plus a few ASCII characters.
    if (c <= 0x1F || c > 0x7E) return true;
    if (set == PercentEncodeSet::C0Control) return false;
    if (set == PercentEncodeSet::Fragment)
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    if (c == ' ' || c == '"' || c == '#' || c == '<' || c == '>') return true;
    if (set == PercentEncodeSet::Query) return false;
    if (set == PercentEncodeSet::SpecialQuery) return c == '\'';
    if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
    if (set == PercentEncodeSet::Path) return false;
    if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|')
        return true;
    if (set == PercentEncodeSet::Userinfo) return false;
    if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
    if (set == PercentEncodeSet::Component) return false;
    return c == '!' || (c >= '\'' && c <= ')') || c == '~';
}

std::string utf8_percent_encode(std::string_view input, PercentEncodeSet set, SpaceEncoding space) {
    std::string out;
    out.reserve(input.size());
    for (char32_t c : url_detail::decode_utf8(input)) {
        if (space == SpaceEncoding::Plus && c == ' ') {
            out.push_back('+');
            continue;
        }
        url_detail::append_percent_encoded(out, c, set);
    }
    return out;
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && url_detail::is_ascii_hex_digit(input[i + 1]) &&
            url_detail::is_ascii_hex_digit(input[i + 2])) {
            out.push_back(static_cast<char>(url_detail::hex_value(input[i + 1]) * 16 +
                                            url_detail::hex_value(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

}  // namespace zenak
