// Unsigned 32-bit decimal numbers as headers and channel values carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zenak {

// One or more ASCII digits, optionally preceded by one "+", with a value below 2^32.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

}  // namespace zenak
