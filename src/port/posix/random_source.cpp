#include "port/random_source.h"

#include <sys/types.h>
// getentropy is POSIX; macOS declares it here only, glibc here and in <unistd.h>.
#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "support/system_error.h"

namespace zenak::port {
namespace {

// getentropy refuses requests above this size (EIO on Linux and macOS), so larger ones go in
// pieces.
constexpr std::size_t k_max_request = 256;

}  // namespace

Result<void> fill_from_system_random(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        const std::size_t piece = std::min(out.size(), k_max_request);
        if (getentropy(out.data(), piece) != 0) return system_error("getentropy", errno);
        out = out.subspan(piece);
    }
    return success();
}

}  // namespace zenak::port
