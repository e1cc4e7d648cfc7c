// Which name the application's menu titles carry on macOS. Plain C++: tests/macos runs it on
// Linux too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zenak::platform::macos {

// The first of `reported` that is not blank, trimmed of white space: the names macOS reports
// for the running application, in the order the caller trusts them (its localized name, then
// the bundle's display name and bundle name); `configured` (the product name) when macOS
// reports none.
std::string menu_display_name(const std::vector<std::string>& reported, std::string_view configured);

}  // namespace zenak::platform::macos
