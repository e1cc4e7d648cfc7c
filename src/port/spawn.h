// Starting other programs: the one way the program starts a process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace zenak::port {

// A descriptor of this process that the new process receives under a number of the caller's
// choosing. The child gets a copy made by dup2 onto `target`, a number other than the one it
// is copied from, which POSIX leaves open across exec on every system; whether a descriptor
// duplicated onto its own number loses close-on-exec differs by system.
struct InheritedDescriptor {
    // This process's descriptor, close-on-exec or not; -1: none. Still owned by the caller.
    int source = -1;
    // Its number in the new process: above the standard streams (3 or more), else the start
    // fails with EINVAL. May equal `source`, or `standard_input`.
    int target = -1;
};

struct SpawnRequest {
    // Started as it is: never looked up through PATH, and never through a shell.
    std::filesystem::path program;
    // What follows the program's path in its argument vector.
    std::vector<std::string> arguments;
    // A descriptor that becomes the new process's standard input; -1: this process's own.
    // Still owned by the caller, who closes it.
    int standard_input = -1;
    // The one descriptor besides the standard streams that the new process receives.
    InheritedDescriptor inherited = {};
    // Variables set for the new process on top of this process's environment, each replacing
    // one of the same name.
    std::vector<std::pair<std::string, std::string>> environment = {};
};

// Starts the program with this process's environment, working directory and (except standard
// input when given) standard streams, and returns its process id without waiting. No other
// descriptor of this process reaches it when every descriptor is opened close-on-exec, as this
// program does. Fails with "<system's message> (os error N)" when it cannot be started, with N
// also in `start_error` when given. Any thread.
Result<pid_t> spawn_process(const SpawnRequest& request, int* start_error = nullptr);

// How a started process ended.
struct ProcessEnd {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // the exit status when `exited`, else -1
    bool succeeded() const { return exited && status == 0; }
};

// Waits for a process this one started (interrupted waits are resumed). Fails with the
// system's message, for example when `pid` is no child of this process.
Result<ProcessEnd> wait_for_process(pid_t pid);

}  // namespace zenak::port
