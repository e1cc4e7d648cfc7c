// Which other processes hold files open in a folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace zenak::port {

// A process that has at least one file open below a folder.
struct FileHolder {
    pid_t pid = -1;
    std::string name;  // the process's command name, as the system shows it; may be empty
};

// Every process but this one that has a file open at `folder` or below it, each once, in no
// particular order. `folder` is compared as given (absolute, its links resolved by the caller
// where that matters). Only the processes whose open files this user may see are looked at,
// which are this user's own: enough to find another instance of this program or a helper
// process it started. Fails with the system's message when the system cannot be asked at
// all. Any thread; reads the whole process table, so something to do at a moment, not in a
// loop that never sleeps.
Result<std::vector<FileHolder>> other_processes_using(const std::filesystem::path& folder);

}  // namespace zenak::port
