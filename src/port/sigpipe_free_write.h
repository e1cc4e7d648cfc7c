// Writing to a pipe or socket whose reader may be gone, without the signal that would end the
// process.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zenak::port {

// One write(2) of `data` to `fd`, tried again when a signal interrupts it. A reader that is
// gone makes it fail with EPIPE, never with SIGPIPE: the process goes on, whatever the
// signal's disposition. Returns what write(2) returns, with errno set on failure. Any thread.
ssize_t write_without_sigpipe(int fd, const void* data, std::size_t size);

}  // namespace zenak::port
