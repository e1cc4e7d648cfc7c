// Where the running program was started from.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace zenak::port {

// The path through which this process's executable was started, symbolic links not yet
// resolved (a path the system has already resolved would hide a link that the starting
// executable check must refuse). Relative when the program was started through a relative
// path: the caller joins it to the working directory. Fails with the system's message when the
// system does not say. Any thread.
Result<std::filesystem::path> executable_path_as_started();

}  // namespace zenak::port
