// Worker threads that run queued tasks (the asynchronous runtime of the command groups). Tasks
// start in submission order. A few core workers always run; when every worker is busy and a
// task waits, another worker starts, up to a cap, so a task that waits on the network for a
// long time does not hold up the ones behind it. Workers beyond the core end after lingering
// idle. Tasks must not block on the main thread while holding anything the main thread needs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zenak {

struct TaskPoolLimits {
    // Workers that run from the start and stay until shutdown (at least one).
    std::size_t core_threads = 2;
    // Most workers at a time (never below core_threads).
    std::size_t max_threads = 64;
    // How long a worker beyond the core waits for another task before it ends.
    std::chrono::milliseconds linger{10'000};
};

class TaskPool {
public:
    explicit TaskPool(TaskPoolLimits limits);
    // Starts `threads` core workers, with the default cap and linger.
    explicit TaskPool(std::size_t threads);
    // Same as shutdown() without a grace period.
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `task`. Thread-safe. Returns false, destroying `task` unrun, after shutdown.
    bool submit(std::function<void()> task);

    // Stops accepting tasks, raises the stop flag, destroys the queued tasks unrun and waits
    // for the running ones to end. With a grace period it waits at most that long (longer only
    // while a Finish scope is open) and returns false when some task still runs: that task
    // keeps running on its own and its captures must stay valid until the process ends. Must
    // not be called from a worker. Idempotent.
    bool shutdown(std::optional<std::chrono::milliseconds> grace = std::nullopt);

    // Raised by shutdown(). Long waits inside a task (network transfers) watch it and give up,
    // so that a shutdown with a grace period rarely has to leave a task behind.
    std::shared_ptr<const std::atomic<bool>> stop_flag() const;

    struct State;

    // While one exists, shutdown() waits for the task that holds it even past its grace
    // period: for work that must not be cut off halfway (replacing the installed bundle).
    // Held is false when the pool was already stopping: the work should not start then.
    class Finish {
    public:
        Finish(Finish&&) noexcept = default;
        Finish& operator=(Finish&&) = delete;
        ~Finish();
        bool held() const { return m_state != nullptr; }

    private:
        friend class TaskPool;
        explicit Finish(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };
    [[nodiscard]] Finish must_finish();

    // Workers running now (busy or idle).
    std::size_t thread_count() const;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace zenak
