// Punycode (RFC 3492) for the URL host code: the part of an "xn--" label after the prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zenak::url_detail {

// Nothing when a code point is out of range or the arithmetic would overflow.
std::optional<std::string> punycode_encode(std::u32string_view input);

// Nothing when the input is not valid Punycode.
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace zenak::url_detail
