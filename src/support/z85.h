// Z85, the printable Base-85 encoding of ZeroMQ RFC 32: every 4 bytes become 5 characters
// from an alphabet that needs no quoting in source code or script string literals.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace zenak {

// Fails unless the input length is a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// Fails unless the length is a multiple of 5, every character is in the alphabet and every
// group of five encodes a value that fits in 32 bits.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace zenak
