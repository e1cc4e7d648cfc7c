#include "port/sigpipe_free_write.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace zenak::port {

// Linux has no flag that keeps a pipe from raising SIGPIPE, so the signal is held back for this
// thread during the write, and the one the write raised taken away before it is let through.
ssize_t write_without_sigpipe(int fd, const void* data, std::size_t size) {
    sigset_t pipe_signal, previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    ssize_t written;
    while ((written = write(fd, data, size)) < 0 && errno == EINTR) {}
    const int error = errno;
    if (written < 0 && error == EPIPE) {
        const timespec no_wait{};
        (void)sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

}  // namespace zenak::port
