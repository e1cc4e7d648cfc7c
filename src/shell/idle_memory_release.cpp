#include "shell/idle_memory_release.h"

#include <utility>

namespace zenak::shell {

struct IdleMemoryRelease::State : std::enable_shared_from_this<State> {
    State(platform::Platform& platform, IdleMemoryReleaseSettings settings)
        : platform(platform), settings(std::move(settings)) {}

    // One timer at a time: a burst costs one wake-up per quiet period, not one per call.
    void arm() {
        timer_pending = platform.post_after(settings.quiet, [weak = weak_from_this()] {
            if (auto state = weak.lock()) state->on_timer();
        });
        calls_at_timer = calls;
    }

    void on_timer() {
        timer_pending = false;
        if (calls != calls_at_timer) {
            arm();  // the calls went on: wait for a pause
            return;
        }
        calls = 0;
        if (settings.release) settings.release();
    }

    platform::Platform& platform;
    const IdleMemoryReleaseSettings settings;
    std::uint64_t calls = 0;           // since the last release
    std::uint64_t calls_at_timer = 0;  // when the pending timer was set
    bool timer_pending = false;
};

IdleMemoryRelease::IdleMemoryRelease(platform::Platform& platform, IdleMemoryReleaseSettings settings)
    : m_state(std::make_shared<State>(platform, std::move(settings))) {}

void IdleMemoryRelease::note_call() {
    State& state = *m_state;
    ++state.calls;
    if (!state.timer_pending && state.calls >= state.settings.burst_calls) state.arm();
}

}  // namespace zenak::shell
