// The `process` command group: "restart" and "exit". Both only hand a request to the event
// loop; the exit sequence itself belongs to the shell, which ends the process through
// end_process_after_exit once its exit clean-up has run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "bridge/command_group.h"
#include "process/restart.h"

namespace zenak {

// Set by "restart", never cleared. Read once by the event loop when it has exited.
class RestartMark {
public:
    void set() { m_set.store(true); }
    bool is_set() const { return m_set.load(); }

private:
    std::atomic<bool> m_set{false};
};

// What the group needs from the shell's event loop.
struct ProcessControl {
    // Posts an exit request with `code` to the event loop and wakes it. False when it cannot
    // be posted (the event loop is gone).
    std::function<bool(int code)> request_exit;
    // The exit clean-up (releases every resource handle); for when the request cannot be posted.
    std::function<void()> exit_cleanup;
    // Restarts at once (restart_process with the starting executable path, this process's
    // arguments and `restarted`) and ends the process with 0; empty: that default.
    std::function<void()> restart_now;
    // Runs once the new process of a restart runs, before this one ends (restart_process's
    // `started`): tells a watching predecessor that the restart was asked for, on every road a
    // restart takes.
    std::function<void()> restarted;
    // Ends the process with `code`; empty: std::exit.
    std::function<void(int code)> exit_now;
};

std::shared_ptr<const CommandGroup> make_process_group(ProcessControl control, std::shared_ptr<RestartMark> mark);

// After the event loop has ended and the exit clean-up has run: restarts when the mark is set
// (the process then ends with 0; `started` as restart_process says), else ends the process
// with `code`.
[[noreturn]] void end_process_after_exit(const RestartMark& mark, int code, Teardown teardown = Teardown::run,
                                         const std::function<void()>& started = {});

}  // namespace zenak
