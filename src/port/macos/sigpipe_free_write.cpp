#include "port/sigpipe_free_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zenak::port {

// macOS keeps a descriptor from raising SIGPIPE by a flag of its own (a pipe's as a socket's);
// without the flag in place nothing is written.
ssize_t write_without_sigpipe(int fd, const void* data, std::size_t size) {
    if (fcntl(fd, F_SETNOSIGPIPE, 1) != 0) return -1;
    ssize_t written;
    while ((written = write(fd, data, size)) < 0 && errno == EINTR) {}
    return written;
}

}  // namespace zenak::port
