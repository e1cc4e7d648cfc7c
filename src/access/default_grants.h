// The grants this program is built with.
#pragma once

#include <string_view>
#include <vector>

#include "access/grant_table.h"
#include "support/result.h"

namespace zenak {

// The 21 granted commands (notification, process restart, updater), each with one entry:
// remote context whose origin pattern is `origin` (the web terminal origin without its
// trailing "/", for example "https://terminal.zenak.cloud" or "https://localhost:47443"),
// window and web view patterns ["main"], no scope. Fails only when `origin` is not a valid
// pattern, which is a start-up fault.
Result<GrantTable> build_default_grants(std::string_view origin);

// The granted command names, byte-wise sorted.
const std::vector<std::string_view>& default_granted_commands();

}  // namespace zenak
