// Freed memory handed back once a burst of calls has paused, and never during the burst.
#include "shell/idle_memory_release.h"

#include <gtest/gtest.h>

#include "shell/fake_platform.h"

namespace zenak::shell {
namespace {

using std::chrono::milliseconds;

// A burst is three calls and the quiet period 500 ms, but no time passes: run_timers() stands for
// the end of a period. `memory` is declared last because it refers to `platform` and its release
// callback counts in `releases`.
class MemoryRelease : public ::testing::Test {
protected:
    void calls(int count) {
        for (int i = 0; i < count; ++i) memory.note_call();
    }

    testing::FakePlatform platform;
    int releases = 0;
    IdleMemoryRelease memory{platform,
                             {.burst_calls = 3, .quiet = milliseconds(500), .release = [this] { ++releases; }}};
};

TEST_F(MemoryRelease, ReleasesOnceTheCallsOfABurstPause) {
    calls(2);
    EXPECT_TRUE(platform.timers.empty()) << "fewer calls than a burst: nothing to wait for";
    calls(1);
    ASSERT_EQ(platform.timers.size(), 1u);
    EXPECT_EQ(platform.timers[0].delay, milliseconds(500));
    // Eight calls so far, all served by the timer that the third one started. These five are also
    // what makes its first firing wait again instead of releasing.
    calls(5);
    EXPECT_EQ(platform.timers.size(), 1u) << "one timer for the whole burst, not one per call";

    // Calls came in while the timer ran: it waits another quiet period.
    platform.run_timers();
    EXPECT_EQ(releases, 0);
    ASSERT_EQ(platform.timers.size(), 1u);

    // No call has come in since the timer was set again, so this firing releases and starts no
    // further timer.
    platform.run_timers();
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(platform.timers.empty());
}

TEST_F(MemoryRelease, CountsAfreshAfterARelease) {
    calls(3);
    platform.run_timers();
    ASSERT_EQ(releases, 1);

    // The count went back to zero with the release: two calls are again too few, and the third
    // starts a timer.
    calls(2);
    EXPECT_TRUE(platform.timers.empty());
    calls(1);
    platform.run_timers();
    EXPECT_EQ(releases, 2);
}

TEST_F(MemoryRelease, ATimerThatOutlivesItsOwnerDoesNothing) {
    // Local objects hide the fixture's members of the same names. The inner scope ends `memory`
    // while this platform, which still holds the timer, lives on.
    testing::FakePlatform platform;
    int releases = 0;
    {
        IdleMemoryRelease memory(platform,
                                 {.burst_calls = 1, .quiet = milliseconds(10), .release = [&] { ++releases; }});
        // With a burst of one, a single call is enough to set the timer. Its task is later run
        // after the owner has been destroyed, so it has to find that out without touching the
        // owner.
        memory.note_call();
    }
    platform.run_timers();
    EXPECT_EQ(releases, 0);
}

}  // namespace
}  // namespace zenak::shell
