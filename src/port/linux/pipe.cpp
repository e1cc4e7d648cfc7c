/*
 * Close-on-exec is set at creation, so no program started meanwhile inherits the pipe.
 */
#include "port/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zenak::port {

int open_cloexec_pipe(int fds[2]) { return pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

}  // namespace zenak::port
