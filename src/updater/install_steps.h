// Steps both halves of an installation take: the unprivileged one in install.cpp and the
// privileged one of the install mode in elevated_install.cpp.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace zenak {

// Working directories are named by one of these prefixes and six random letters and digits.
inline constexpr std::string_view k_backup_prefix = "shell_current_app";
inline constexpr std::string_view k_extract_prefix = "shell_updated_app";

// A fresh directory `parent`/`prefix`XXXXXX created with `mode` (less the file-creation mask).
Result<std::filesystem::path> make_working_directory(const std::filesystem::path& parent, std::string_view prefix,
                                                     mode_t mode);

// Sets the modification and access times of `path` to now; the outcome does not matter.
void refresh_modification_time(const std::filesystem::path& path);

// Removes `path` and everything below it without following any symbolic link, also one that
// takes a directory's place while the removal runs: every step is relative to a directory
// already opened without following links. 0 or the first error's errno value.
int remove_tree(const std::filesystem::path& path);

}  // namespace zenak
