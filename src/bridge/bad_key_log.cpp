/*
 * Rations a log line with an allowance that grows with elapsed time and is capped at the burst.
 * Each report first refills it, then either spends 1 to write or just counts the call.
 */
#include "bridge/bad_key_log.h"

#include <algorithm>
#include <utility>

namespace zenak {

BadKeyLog::BadKeyLog(std::FILE* out, Clock clock, Limits limits)
    : m_out(out),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_limits(limits),
      m_allowance(limits.burst),
      m_last_refill(m_clock()) {}

void BadKeyLog::report() {
    MutexLock lock(m_mutex);
    const auto now = m_clock();
    const double earned = std::chrono::duration<double>(now - m_last_refill) / m_limits.interval;
    // Fractions add up: with a 1000 ms interval, 250 ms earns 0.25.
    m_allowance = std::min<double>(m_limits.burst, m_allowance + earned);
    // Moved forward even when no line follows, or the same time would be credited twice.
    m_last_refill = now;
    if (m_allowance < 1) {
        ++m_unreported;
        return;
    }
    m_allowance -= 1;
    if (m_unreported != 0) {
        std::fprintf(m_out, "zenak: %llu more IPC calls with a bad invoke key were dropped without a line\n",
                     static_cast<unsigned long long>(m_unreported));
        m_unreported = 0;
    }
    std::fprintf(m_out, "%s\n", k_bad_key_line);
    std::fflush(m_out);
}

}  // namespace zenak
