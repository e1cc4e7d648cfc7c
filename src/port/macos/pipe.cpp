#include "port/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zenak::port {

// No pipe2 here: a program another thread starts in between could inherit the ends, which
// this process never does without naming them (spawn_process hands over only what it is asked
// to).
int open_cloexec_pipe(int fds[2]) {
    if (pipe(fds) != 0) return errno;
    for (int i = 0; i < 2; ++i) {
        if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
            const int error = errno;
            close(fds[0]);
            close(fds[1]);
            return error;
        }
    }
    return 0;
}

}  // namespace zenak::port
