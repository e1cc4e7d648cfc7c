// Reading one value out of a property list file (XML or binary), as bundles declare their
// identifier and executable in Info.plist.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zenak {

// The string stored under `key` in the dictionary at the top of the property list `file`.
// Nothing when the file cannot be read, is not a property list, its top is not a
// dictionary, or the entry is missing or not a string.
std::optional<std::string> read_plist_string(const std::filesystem::path& file, std::string_view key);

}  // namespace zenak
