// The one place that names the backend. The build links exactly one implementation of
// create_platform(): src/platform/gtk/ on Linux, src/platform/macos/ on macOS.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "support/result.h"

namespace zenak::platform {

struct PlatformOptions {
    // Reverse-domain identifier: the application id toward the desktop (single instance,
    // notification sender) and the name of its data directories.
    std::string identifier;
    // The application's display name ("Zenak Terminal").
    std::string display_name;
};

// Connects to the display and prepares the toolkit. Fails with a text when there is no
// display or the toolkit cannot start.
// REQUIRES: called on the thread that will run the event loop, before any other toolkit use.
Result<std::unique_ptr<Platform>> create_platform(const PlatformOptions& options);

}  // namespace zenak::platform
