/*
 * Draws bytes from the system source through random_fill(), which the other two functions build
 * on; when it fails they return its error instead of partly filled data.
 */
#include "support/random.h"

#include <cstring>

#include "port/random_source.h"

namespace zenak {

Result<void> random_fill(std::span<std::uint8_t> out) { return port::fill_from_system_random(out); }

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    ZENAK_TRY_VOID(random_fill(out));
    return out;
}

Result<std::uint32_t> random_u32() {
    std::uint8_t bytes[4];
    ZENAK_TRY_VOID(random_fill(bytes));
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace zenak
