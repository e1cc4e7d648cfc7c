// Swapping two directory entries in one step, where the file system can.
#pragma once

#include <cerrno>
#include <filesystem>

namespace zenak::port {

// Exchanges the entries at `a` and `b` atomically: afterwards `a` names what `b` named and the
// reverse, and at no moment is either path missing, even if the process dies. Both must exist
// on the same file system. Returns 0 on success, else the errno value; ENOTSUP where this
// system has no such call. A file system that cannot exchange answers with one of the errors
// for which exchange_unsupported() holds. Any thread; nothing is followed but the paths' own
// parent directories.
int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// True for the answers meaning "this system or file system cannot exchange" (EINVAL, ENOSYS,
// ENOTSUP, EOPNOTSUPP), after which two plain renames are the only way left.
inline bool exchange_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace zenak::port
