// Swapping two directory entries in one step, where the file system can.
#pragma once

#include <filesystem>

namespace zenak {

// Exchanges the entries at `a` and `b` atomically: afterwards `a` names what `b` named and the
// reverse, and at no moment is either path missing, even if the process dies. Both must exist
// on the same file system. Linux: renameat2 with RENAME_EXCHANGE; macOS: renamex_np with
// RENAME_SWAP. Returns 0 on success, else the errno value; ENOTSUP where this system has no
// such call. A file system that cannot exchange answers with one of the errors for which
// exchange_unsupported() holds.
int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// True for the answers meaning "this system or file system cannot exchange" (EINVAL, ENOSYS,
// ENOTSUP, EOPNOTSUPP), after which two plain renames are the only way left.
bool exchange_unsupported(int error);

}  // namespace zenak
