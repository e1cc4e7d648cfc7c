// The starting executable path: the running executable's canonical path, refused when the
// path it was started through leads through a symbolic link (an update would then replace the
// wrong directory). Used by the update check and by restart.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace zenak {

// Taken once per process, on the first call, and reused afterwards. Call it early (before
// anything changes the working directory) when the program may have been started through a
// relative path. Thread-safe.
Result<std::filesystem::path> starting_executable_path();

// The check behind it, for a path as the program was started: every ancestor, the path itself
// included, is examined without following links; any symbolic link gives an error naming it.
// An entry whose metadata cannot be read counts as no link. Otherwise the canonical path.
Result<std::filesystem::path> resolve_starting_path(const std::filesystem::path& started_as);

}  // namespace zenak
