// Memory that a burst of command calls freed goes back to the system once the calls pause.
// Every call allocates and frees on the main thread and on the workers, and glibc keeps what
// was freed inside each thread's arena: after a million calls the shell's resident memory
// stands a few MiB above what it holds, at the burst's high-water mark and its fragments, not
// growing with the count of calls. Handing the free pages back once the page has gone quiet
// costs one walk over the heaps per burst, and nothing per call beyond a count.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/platform.h"

namespace zenak::shell {

struct IdleMemoryReleaseSettings {
    // Calls since the last release that make a release worth its walk over the heaps.
    std::uint64_t burst_calls = 1000;
    // How long the calls must pause first; the release comes between one and two such
    // periods after the last call.
    std::chrono::milliseconds quiet{1000};
    // What a release does: port::release_free_memory in the product.
    std::function<void()> release;
};

class IdleMemoryRelease {
public:
    IdleMemoryRelease(platform::Platform& platform, IdleMemoryReleaseSettings settings);

    // One command call arrived. REQUIRES: main thread.
    void note_call();

private:
    struct State;
    // Shared with the pending timer, which finds it gone when this object went first.
    std::shared_ptr<State> m_state;
};

}  // namespace zenak::shell
