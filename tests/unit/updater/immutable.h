// The immutable attribute of a directory (Linux's chattr +i), which makes every rename of it
// fail, even root's: the way to make an installation's move into place fail.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace zenak::test {

// Sets or clears the attribute; false when the file system or the process may not.
inline bool set_immutable(const std::filesystem::path& path, bool on) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

// Immutable for the guard's life, so that the test's folder can be removed after a failure too.
class ImmutableDirectory {
public:
    explicit ImmutableDirectory(std::filesystem::path path)
        : m_path(std::move(path)), m_set(set_immutable(m_path, true)) {}
    ~ImmutableDirectory() {
        if (m_set) set_immutable(m_path, false);
    }
    ImmutableDirectory(const ImmutableDirectory&) = delete;
    ImmutableDirectory& operator=(const ImmutableDirectory&) = delete;
    bool set() const { return m_set; }

private:
    std::filesystem::path m_path;
    bool m_set;
};

}  // namespace zenak::test
