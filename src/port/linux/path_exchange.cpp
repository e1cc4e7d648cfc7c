/*
 * Swaps two existing paths in one atomic step with renameat2, so neither name is missing at any
 * moment. Both have to be on the same file system.
 */
#include "port/path_exchange.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace zenak::port {

namespace {

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

int linux_renameat2(const char* from, const char* to, unsigned flags) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
#elif defined(SYS_renameat2)
    // No C library wrapper: the system call itself.
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags));
#else
    // The same error a kernel without the call gives, so callers handle one case.
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
    return linux_renameat2(a.c_str(), b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

}  // namespace zenak::port
