// Punycode (RFC 3492) encoding for the URL host code: the part of an "xn--" label after the
// prefix. (ICU encodes too, but only labels of up to 1,000 code points; URL hosts have no limit.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zenak::url_detail {

// Nothing when a code point is out of range or the arithmetic would overflow.
std::optional<std::string> punycode_encode(std::u32string_view input);

}  // namespace zenak::url_detail
