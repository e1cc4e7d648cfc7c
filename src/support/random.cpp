#include "support/random.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/system_error.h"

namespace zenak {
namespace {

// getentropy refuses requests above this size (EIO on Linux), so larger ones go in pieces.
constexpr std::size_t k_max_request = 256;

}  // namespace

Result<void> random_fill(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const std::size_t piece = std::min(out.size(), k_max_request);
        if (getentropy(out.data(), piece) != 0) return system_error("getentropy", errno);
        out = out.subspan(piece);
    }
    return success();
}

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
