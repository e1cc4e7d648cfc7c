#include "shell/exit_sequence.h"

#include <utility>

namespace zenak::shell {

bool ExitSequence::request_exit(std::optional<int> code) {
    return m_platform.post([this, code] { exit_now(code); });
}

void ExitSequence::exit_now(std::optional<int> code) {
    // Nothing in this application prevents an exit, so the request stops the loop. Only the
    // first request counts: the loop is already ending for any later one.
    if (m_stopping) return;
    m_stopping = true;
    m_requested_code = code.value_or(0);
    m_platform.quit();
}

void ExitSequence::add_cleanup(std::function<void()> step) {
    std::lock_guard lock(m_mutex);
    m_cleanup.push_back(std::move(step));
}

void ExitSequence::run_cleanup() {
    for (;;) {
        std::function<void()> step;
        {
            std::lock_guard lock(m_mutex);
            if (m_cleanup_done >= m_cleanup.size()) return;
            step = std::move(m_cleanup[m_cleanup_done]);
            ++m_cleanup_done;
        }
        // Run outside the lock: a step may add steps or take other locks.
        if (step) step();
    }
}

void ExitSequence::set_final_hook(std::function<int(int)> hook) {
    std::lock_guard lock(m_mutex);
    m_final_hook = std::move(hook);
}

int ExitSequence::finish(int requested_code) {
    m_stopping = true;
    run_cleanup();
    std::function<int(int)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_final_hook;
    }
    return hook ? hook(requested_code) : requested_code;
}

}  // namespace zenak::shell
