#include "port/path_exchange.h"

#include <cerrno>

#include "port/macos/apple_sdk.h"

namespace zenak::port {

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    // APFS swaps both entries in one step; HFS+ and other file systems answer ENOTSUP.
    return renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
}

}  // namespace zenak::port
