/*
 * Swaps two directory entries through the platform's own rename call, picked at compile time, and
 * turns its -1 and errno answer into a plain error number, which the caller can test with
 * exchange_unsupported() to choose a fallback.
 */
#include "support/path_exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace zenak {

#if defined(__linux__)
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
    // Answers as a kernel without the call would, so exchange_paths() hands back a value that
    // exchange_unsupported() accepts.
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace
#endif

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
#if defined(__linux__)
    return linux_renameat2(a.c_str(), b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
#elif defined(__APPLE__)
    return renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
#else
    (void)a;
    (void)b;
    return ENOTSUP;
#endif
}

bool exchange_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace zenak
