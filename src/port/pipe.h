// A pipe whose two ends no started program inherits unless it is handed one.
#pragma once

namespace zenak::port {

// As pipe(2), with both ends close-on-exec. Linux sets the flag as it makes the pipe
// (pipe2); macOS has no pipe2 and sets it right after. Returns 0, or the errno value.
// Any thread.
int open_cloexec_pipe(int fds[2]);

}  // namespace zenak::port
