// Compiled, never run: guarded state used correctly, or, with one of the WRONG_* macros, in
// one way the checker must reject.
#include "support/thread_annotations.h"

namespace {

class Counter {
public:
    void add() {
        zenak::MutexLock lock(m_mutex);
        bump();
#if defined(WRONG_ACCESS_AFTER_UNLOCK)
        lock.unlock();
        ++m_count;
#endif
    }

    int read() const {
#if defined(WRONG_READ_WITHOUT_LOCK)
        return m_count;
#else
        zenak::MutexLock lock(m_mutex);
        return m_count;
#endif
    }

    void wait_for_some() {
#if defined(WRONG_WAIT_WITHOUT_LOCK)
        m_changed.wait(m_mutex);
#else
        zenak::MutexLock lock(m_mutex);
        while (m_count == 0) m_changed.wait(m_mutex);
#endif
    }

    void reset() {
#if defined(WRONG_CALL_WITHOUT_LOCK)
        bump();
#endif
        zenak::MutexLock lock(m_mutex);
        m_count = 0;
    }

private:
    void bump() REQUIRES(m_mutex) {
        ++m_count;
        m_changed.notify_all();
    }

    mutable zenak::Mutex m_mutex;
    zenak::CondVar m_changed;
    int m_count GUARDED_BY(m_mutex) = 0;
};

}  // namespace

int main() {
    Counter counter;
    counter.add();
    counter.wait_for_some();
    counter.reset();
    return counter.read();
}
