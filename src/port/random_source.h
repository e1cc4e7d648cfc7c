// The operating system's source of random bytes.
#pragma once

#include <cstdint>
#include <span>

#include "support/result.h"

namespace zenak::port {

// Fills all of `out` from the kernel's random source, in requests no larger than the source
// serves at once. Fails with "getentropy: <system's message> (os error N)". Any thread.
Result<void> fill_from_system_random(std::span<std::uint8_t> out);

}  // namespace zenak::port
