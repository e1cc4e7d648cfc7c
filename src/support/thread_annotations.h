// Lock annotations that clang's -Wthread-safety checks at compile time: a member marked
// GUARDED_BY(m) may only be touched while m is held, a function marked REQUIRES(m) may only be
// called with it held. Other compilers see empty macros.
//
// The standard library's mutex carries no annotations, so the checker cannot tell when a
// std::lock_guard holds it. Shared state is therefore guarded by Mutex below and locked with
// MutexLock; CondVar waits on a Mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ZENAK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZENAK_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZENAK_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZENAK_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZENAK_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ZENAK_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) ZENAK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZENAK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZENAK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ZENAK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ZENAK_THREAD_ANNOTATION(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS ZENAK_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace zenak {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }
    // Tells the checker the lock is held where it cannot follow that itself; checks nothing
    // at run time.
    void assert_held() const ASSERT_CAPABILITY(this) {}

private:
    friend class CondVar;
    std::mutex m_mutex;
};

// Holds `mutex` from construction to destruction; unlock() and lock() let go of it for a
// while in between (the destructor releases it only when it is held).
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : m_mutex(mutex) { m_mutex.lock(); }
    ~MutexLock() RELEASE() {
        if (m_held) m_mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() {
        m_mutex.unlock();
        m_held = false;
    }
    void lock() ACQUIRE() {
        m_mutex.lock();
        m_held = true;
    }

private:
    Mutex& m_mutex;
    bool m_held = true;
};

// A condition variable whose waits release and retake a Mutex the caller holds. No predicate
// overloads: the checker does not look into a lambda with the caller's locks, so callers
// loop on their condition themselves.
class CondVar {
public:
    void notify_one() noexcept { m_cv.notify_one(); }
    void notify_all() noexcept { m_cv.notify_all(); }

    void wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock lock(mutex.m_mutex, std::adopt_lock);
        m_cv.wait(lock);
        lock.release();
    }

    template <typename Clock, typename Duration>
    std::cv_status wait_until(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mutex) {
        std::unique_lock lock(mutex.m_mutex, std::adopt_lock);
        const std::cv_status status = m_cv.wait_until(lock, deadline);
        lock.release();
        return status;
    }

    template <typename Rep, typename Period>
    std::cv_status wait_for(Mutex& mutex, const std::chrono::duration<Rep, Period>& timeout) REQUIRES(mutex) {
        return wait_until(mutex, std::chrono::steady_clock::now() + timeout);
    }

private:
    std::condition_variable m_cv;
};

}  // namespace zenak
