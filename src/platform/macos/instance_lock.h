// The lock that makes one process the application's running instance. Launch Services keeps
// one instance only of launches it makes itself (the Finder, the Dock, `open`); a bundle's
// executable started directly (a terminal, a restart's successor) would run beside it. An
// exclusive flock(2) on a file of the user's settles it for every road, and is given up by
// closing the descriptor, so a successor started after the loop has ended is the one instance
// even while this process is still ending. Plain POSIX: tests/macos runs it on Linux too.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "support/result.h"

namespace zenak::platform::macos {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock on `file` (created with mode 0600, never through a symbolic link) and
    // writes this process's id into it. True when this process holds it now, false when
    // another process does. Fails with the system's message when the file cannot be opened or
    // locked for another reason. The descriptor is close-on-exec: no started program holds
    // the lock on this process's behalf.
    Result<bool> try_acquire(const std::filesystem::path& file);

    // Gives the lock up (nothing when not held). The file stays: removing it could let two
    // processes lock two different files of the same name.
    void release();

    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The process id that the holder of the lock on `file` wrote; none when there is no readable
// id in it.
std::optional<pid_t> instance_lock_holder(const std::filesystem::path& file);

}  // namespace zenak::platform::macos
