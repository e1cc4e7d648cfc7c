#include "support/task_pool.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "support/thread_annotations.h"

namespace zenak {

// Shared by the pool and its workers: a worker left running after a shutdown that gave up
// waiting still finds it.
struct TaskPool::State {
    explicit State(TaskPoolLimits limits) : limits(limits) {}

    const TaskPoolLimits limits;
    const std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);

    mutable Mutex mutex;
    CondVar wake;     // a task was queued, or the pool stops
    CondVar changed;  // a worker ended, or a Finish scope closed
    std::deque<std::function<void()>> queue GUARDED_BY(mutex);
    std::size_t workers GUARDED_BY(mutex) = 0;    // running worker threads
    std::size_t idle GUARDED_BY(mutex) = 0;       // workers waiting for a task
    std::size_t finishing GUARDED_BY(mutex) = 0;  // open Finish scopes
    bool stopping GUARDED_BY(mutex) = false;
};

namespace {

void work(const std::shared_ptr<TaskPool::State>& state) {
    MutexLock lock(state->mutex);
    for (;;) {
        while (!state->stopping && state->queue.empty()) {
            ++state->idle;
            const bool beyond_core = state->workers > state->limits.core_threads;
            bool timed_out = false;
            if (beyond_core) {
                timed_out = state->wake.wait_for(state->mutex, state->limits.linger) == std::cv_status::timeout;
            } else {
                state->wake.wait(state->mutex);
            }
            --state->idle;
            if (timed_out && state->queue.empty() && !state->stopping && state->workers > state->limits.core_threads) {
                --state->workers;
                state->changed.notify_all();
                return;
            }
        }
        if (state->stopping) break;
        std::function<void()> task = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        task();
        // The captures go before the lock is taken again: their destructors may do work of
        // their own (channels send their end).
        task = nullptr;
        lock.lock();
    }
    --state->workers;
    state->changed.notify_all();
}

void start_worker(const std::shared_ptr<TaskPool::State>& state) REQUIRES(state->mutex) {
    // Detached: the pool waits for its workers through the count, so that it can also give up
    // on one that does not end.
    std::thread(work, state).detach();
    ++state->workers;
}

TaskPoolLimits core_only(std::size_t threads) {
    TaskPoolLimits limits;
    limits.core_threads = threads;
    return limits;
}

}  // namespace

TaskPool::TaskPool(TaskPoolLimits limits) {
    limits.core_threads = std::max<std::size_t>(limits.core_threads, 1);
    limits.max_threads = std::max(limits.max_threads, limits.core_threads);
    m_state = std::make_shared<State>(limits);
    MutexLock lock(m_state->mutex);
    for (std::size_t i = 0; i < limits.core_threads; ++i) start_worker(m_state);
}

TaskPool::TaskPool(std::size_t threads) : TaskPool(core_only(threads)) {}

TaskPool::~TaskPool() { shutdown(); }

bool TaskPool::submit(std::function<void()> task) {
    {
        MutexLock lock(m_state->mutex);
        if (m_state->stopping) return false;
        m_state->queue.push_back(std::move(task));
        if (m_state->idle < m_state->queue.size() && m_state->workers < m_state->limits.max_threads) {
            try {
                start_worker(m_state);
            } catch (const std::system_error&) {
                // No thread to be had now: the task waits for a worker that is already there.
            }
        }
    }
    m_state->wake.notify_one();
    return true;
}

bool TaskPool::shutdown(std::optional<std::chrono::milliseconds> grace) {
    std::deque<std::function<void()>> abandoned;
    bool all_ended = false;
    {
        State& state = *m_state;
        MutexLock lock(state.mutex);
        state.stopping = true;
        state.stop_flag->store(true);
        abandoned.swap(state.queue);
        state.wake.notify_all();
        if (!grace) {
            while (state.workers != 0) state.changed.wait(state.mutex);
        } else {
            const auto deadline = std::chrono::steady_clock::now() + *grace;
            while (state.workers != 0) {
                if (state.changed.wait_until(state.mutex, deadline) == std::cv_status::timeout) break;
            }
            while (state.workers != 0 && state.finishing != 0) state.changed.wait(state.mutex);
        }
        all_ended = state.workers == 0;
    }
    // Destroyed here, outside the lock: a task's captures may hold channels or resolvers
    // whose destructors do work of their own.
    abandoned.clear();
    return all_ended;
}

std::shared_ptr<const std::atomic<bool>> TaskPool::stop_flag() const { return m_state->stop_flag; }

TaskPool::Finish TaskPool::must_finish() {
    MutexLock lock(m_state->mutex);
    if (m_state->stopping) return Finish(nullptr);
    ++m_state->finishing;
    return Finish(m_state);
}

TaskPool::Finish::~Finish() {
    if (!m_state) return;
    MutexLock lock(m_state->mutex);
    --m_state->finishing;
    m_state->changed.notify_all();
}

std::size_t TaskPool::thread_count() const {
    MutexLock lock(m_state->mutex);
    return m_state->workers;
}

}  // namespace zenak
