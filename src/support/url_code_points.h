// Code-point helpers shared by the URL parser's files (not part of the public URL API).
#pragma once

#include <string>
#include <string_view>

#include "support/url.h"
#include "support/utf8.h"

namespace zenak::url_detail {

using zenak::append_utf8;
using zenak::decode_utf8;
using zenak::encode_utf8;

constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }
constexpr int hex_value(char32_t c) {
    if (is_ascii_digit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Appends the UTF-8 encoding of `code_point`, percent-encoding it when it is in `set`.
void append_percent_encoded(std::string& out, char32_t code_point, PercentEncodeSet set);

}  // namespace zenak::url_detail
