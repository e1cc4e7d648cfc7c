// How the application ends: an exit request reaches the event loop, the loop ends, the
// clean-up steps run in order, then one final hook decides the process status.
//
// The process command group's restart uses it: it requests an exit with its restart code and
// sets the final hook that starts the new process and answers 0; when the loop is already
// gone (request_exit() returns false) it runs run_cleanup() and restarts at once.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace zenak::shell {

class ExitSequence {
public:
    explicit ExitSequence(platform::Platform& platform) : m_platform(platform) {}
    ExitSequence(const ExitSequence&) = delete;
    ExitSequence& operator=(const ExitSequence&) = delete;

    // Any thread. Hands an exit request with `code` (none: 0) to the event loop, which then
    // stops. Returns false, and does nothing, when the loop is gone; the caller then runs
    // run_cleanup() and ends the process itself. When the loop is already stopping for
    // another reason the request changes nothing, but the clean-up and the final hook still
    // run when it has stopped.
    bool request_exit(std::optional<int> code = std::nullopt);

    // Any thread. Adds a clean-up step; steps run once, in the order added.
    void add_cleanup(std::function<void()> step);

    // Any thread. Runs the clean-up steps that have not run yet, in order. Steps added while
    // it runs run too. Safe to call more than once.
    void run_cleanup();

    // Any thread. The last thing before the process ends: called with the requested exit
    // code, it answers the status the process ends with. A later hook replaces an earlier
    // one; without a hook the status is the requested code.
    void set_final_hook(std::function<int(int requested_code)> hook);

    // REQUIRES: main thread, after the event loop has ended. Runs the clean-up and the final
    // hook; returns the process status.
    int finish(int requested_code);

    // REQUIRES: main thread. The code of the exit request that stopped the loop, if one did.
    std::optional<int> requested_code() const { return m_requested_code; }

    // REQUIRES: main thread. Stops the loop with `code` (the exit request's main-thread part).
    void exit_now(std::optional<int> code);

private:
    platform::Platform& m_platform;
    std::optional<int> m_requested_code;  // main thread only
    bool m_stopping = false;              // main thread only

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_cleanup;  // guarded by m_mutex
    std::size_t m_cleanup_done = 0;                // guarded by m_mutex
    std::function<int(int)> m_final_hook;          // guarded by m_mutex
};

}  // namespace zenak::shell
