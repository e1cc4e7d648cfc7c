/*
 * Opens the root only to tell syncfs which file system to flush; a root that is itself a link is
 * refused.
 */
#include "port/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/system_error.h"

namespace zenak::port {

Result<void> sync_tree(const std::filesystem::path& root) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return system_error(root.string(), errno);
    // Saved at once, since close may overwrite errno.
    int error = syncfs(fd) == 0 ? 0 : errno;
    close(fd);
    if (error != 0) return system_error(root.string(), error);
    return success();
}

}  // namespace zenak::port
