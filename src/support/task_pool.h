// A fixed set of worker threads that run queued tasks in submission order (the asynchronous
// runtime of the command groups). Tasks must not block on the main thread while holding
// anything the main thread needs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zenak {

class TaskPool {
public:
    // Starts `threads` workers (at least one).
    explicit TaskPool(std::size_t threads);
    // Same as shutdown().
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues `task`. Thread-safe. Returns false, destroying `task` unrun, after shutdown.
    bool submit(std::function<void()> task);

    // Stops accepting tasks, waits for the running ones to end and joins the workers. Queued
    // tasks that have not started are destroyed without running. Must not be called from a
    // worker. Idempotent.
    void shutdown();

    std::size_t thread_count() const { return m_threads.size(); }

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;  // GUARDED_BY(m_mutex)
    bool m_stopping = false;                    // GUARDED_BY(m_mutex)
    std::vector<std::thread> m_threads;
};

}  // namespace zenak
