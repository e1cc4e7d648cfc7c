// Finding the application's running instance and handing a second launch over to it.
#pragma once

#include <filesystem>
#include <string>

#include "support/result.h"

namespace zenak::platform::macos {

// ~/Library/Application Support/<identifier>/instance.lock, the folder made (mode 0700) when
// missing. Fails for an identifier that is no single path component, or when the folder
// cannot be made.
Result<std::filesystem::path> instance_lock_file(const std::string& identifier);

// Brings the instance that holds the lock on `lock_file` to the front as a second launch from
// the Finder would: Launch Services opens its bundle again, which the running instance gets as
// a reopen event. An instance that runs outside a bundle is only activated. Fails when no
// such process is found. Main thread, before the loop runs; waits for Launch Services.
Result<void> hand_over_to_running_instance(const std::filesystem::path& lock_file);

}  // namespace zenak::platform::macos
