// Base64 with the standard alphabet (RFC 4648, section 4): padding required on decode, no
// whitespace, no stray bits in the last symbol. Decoding errors carry the exact texts that
// reach the page when a configured key or a delivered signature is malformed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace zenak {

// Always padded to a multiple of four characters.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Errors, the first problem found scanning from the start:
//   "Invalid symbol {byte}, offset {offset}."      a byte outside the alphabet, or a misplaced "="
//   "Invalid input length: {length}"               one symbol too many (length % 4 == 1)
//   "Invalid padding"                              missing or excess "=" at the end
//   "Invalid last symbol {byte}, offset {offset}." the last symbol carries bits that are not zero
// Byte values are decimal; offsets count bytes from 0.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace zenak
