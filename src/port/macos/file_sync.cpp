#include "port/file_sync.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/system_error.h"

namespace zenak::port {

namespace {

// fsync(2) on macOS hands the data to the drive, whose cache may still lose it in a power
// cut; F_FULLFSYNC asks the drive to flush it too. File systems that cannot (some network
// ones) refuse it, and then fsync is what there is.
int sync_descriptor(int fd) {
#ifdef F_FULLFSYNC
    if (fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
    return fsync(fd) == 0 ? 0 : errno;
}

// No call syncs a whole file system here: each regular file and directory is synced.
int sync_entry(const char* path, const struct stat* info, int, FTW*) {
    if (!S_ISREG(info->st_mode) && !S_ISDIR(info->st_mode)) return 0;
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = sync_descriptor(fd);
    close(fd);
    return error;
}

}  // namespace

Result<void> sync_tree(const std::filesystem::path& root) {
    int error = nftw(root.c_str(), sync_entry, 32, FTW_PHYS);
    if (error > 0) return system_error(root.string(), error);
    if (error < 0) return system_error(root.string(), errno);
    return success();
}

}  // namespace zenak::port
