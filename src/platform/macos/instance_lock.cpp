#include "platform/macos/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "support/system_error.h"

namespace zenak::platform::macos {

Result<bool> InstanceLock::try_acquire(const std::filesystem::path& file) {
    if (held()) return true;
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return system_error(file.string(), errno);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return false;
        return system_error(file.string(), error);
    }
    m_fd = fd;
    // Who holds it, for a later launch that must find this instance. The lock is what counts:
    // a failed write leaves an id that instance_lock_holder() does not read.
    const std::string id = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0) (void)pwrite(fd, id.data(), id.size(), 0);
    return true;
}

void InstanceLock::release() {
    if (m_fd < 0) return;
    close(m_fd);  // gives up the flock
    m_fd = -1;
}

std::optional<pid_t> instance_lock_holder(const std::filesystem::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[32];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    if (got <= 0) return std::nullopt;
    long pid = 0;
    const auto [end, error] = std::from_chars(text, text + got, pid);
    if (error != std::errc() || end == text || end == text + got || *end != '\n' || pid <= 0) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace zenak::platform::macos
