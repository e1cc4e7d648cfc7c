// Making what was written durable before it is relied on.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace zenak::port {

// Makes every file and directory written below `root` durable. A system that can sync one
// whole file system does that (it costs far less than a sync of each file); elsewhere each
// regular file and directory below `root` is synced, links not followed. Blocks until done;
// any thread. Fails with "<root>: <system's message> (os error N)".
Result<void> sync_tree(const std::filesystem::path& root);

}  // namespace zenak::port
