// UTF-8, as the Encoding Standard reads it: every invalid sequence (each maximal invalid
// subpart) becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace zenak {

std::u32string decode_utf8(std::string_view input);

void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view input);

// The bytes with each invalid sequence replaced by U+FFFD; valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zenak
