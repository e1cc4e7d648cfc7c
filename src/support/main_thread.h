// The main thread (the one that runs the event loop) and the one way onto it for code that
// may run on any thread: a task runs at once when its caller is already there, else it is
// posted to the loop.
#pragma once

#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

namespace zenak {

class MainThread {
public:
    // Queues a task to run once on the main thread, after the caller returns. Thread-safe.
    // Answers false when the event loop no longer runs; the task is then destroyed unrun.
    using Post = std::function<bool(std::function<void()>)>;

    // The calling thread is taken to be the main thread. Constant after construction: any
    // thread may use it.
    explicit MainThread(Post post) : m_id(std::this_thread::get_id()), m_post(std::move(post)) {}

    bool is_current() const { return std::this_thread::get_id() == m_id; }

    // Runs `task` now when called on the main thread, else posts it there. False when it had
    // to be posted and the event loop no longer runs.
    template <typename Task>
    bool run(Task&& task) const {
        if (is_current()) {
            std::forward<Task>(task)();
            return true;
        }
        return m_post(std::function<void()>(std::forward<Task>(task)));
    }

    // Always queues `task`, also from the main thread (see Post).
    bool post(std::function<void()> task) const { return m_post(std::move(task)); }

private:
    const std::thread::id m_id;
    const Post m_post;
};

}  // namespace zenak
