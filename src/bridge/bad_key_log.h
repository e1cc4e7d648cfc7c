// The standard-error line about calls with a wrong invoke key. A page can send such calls as
// fast as it likes, so the lines are rationed: a burst at first, then one per interval; the
// calls that went without a line are counted and told in one line when the next one is due.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "support/thread_annotations.h"

namespace zenak {

inline constexpr const char* k_bad_key_line = "zenak: received an IPC call with a bad invoke key; the call was dropped";

// Lines written at once at most, and the time it takes to earn one more.
struct BadKeyLimits {
    int burst = 20;
    std::chrono::milliseconds interval{1000};
};

class BadKeyLog {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Limits = BadKeyLimits;

    // Writes to `out` (standard error unless a test gives a file); `clock` defaults to the
    // steady clock.
    explicit BadKeyLog(std::FILE* out = stderr, Clock clock = {}, Limits limits = {});

    // One call with a bad key was dropped. Thread-safe.
    void report();

private:
    std::FILE* m_out;
    Clock m_clock;
    Limits m_limits;
    Mutex m_mutex;
    double m_allowance GUARDED_BY(m_mutex);
    std::chrono::steady_clock::time_point m_last_refill GUARDED_BY(m_mutex);
    std::uint64_t m_unreported GUARDED_BY(m_mutex) = 0;
};

}  // namespace zenak
