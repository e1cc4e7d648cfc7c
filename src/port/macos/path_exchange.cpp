#include "port/path_exchange.h"

#include <stdio.h>

namespace zenak::port {

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    return renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
}

}  // namespace zenak::port
