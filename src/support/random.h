// Random values from the operating system's source (port/random_source.h). Used for secrets (the invoke
// key) and for handles that must not be guessable or sequential.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/result.h"

namespace zenak {

// Fills all of `out`; fails with the system's error text if the source fails.
Result<void> random_fill(std::span<std::uint8_t> out);
Result<std::vector<std::uint8_t>> random_bytes(std::size_t count);

// Any value from 0 to 2^32 - 1, from 4 bytes of the source.
Result<std::uint32_t> random_u32();

}  // namespace zenak
