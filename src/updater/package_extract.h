// Unpacking an update package: a gzip-compressed tar whose entries lie below one top-level
// directory (the bundle), written into a fresh directory.
#pragma once

#include <sys/types.h>
#include <cstdint>

#include <filesystem>
#include <optional>
#include <span>

#include "support/result.h"

namespace zenak {

// Writes every entry of the package below `destination` (an existing, empty directory),
// with the first component of its path dropped: directories, regular files (also hard links
// within the package) and symbolic links; permission bits limited to 0777; modification times
// as archived; an existing file at the target is replaced. Other entry kinds (devices, FIFOs)
// are skipped. The destination itself stands for the top-level directory and takes that
// entry's permission bits (limited to 0777), or `root_mode` when the package has no such
// entry; the file-creation mask applies to neither. Without both it keeps its mode.
//
// Nothing is ever written outside `destination`: an entry whose path is absolute or has a ".."
// component, a hard link that leads outside, or an entry that would be written through a
// symbolic link fails the whole extraction. On failure the destination holds whatever was
// written so far; the caller removes it.
Result<void> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& destination,
                             std::optional<mode_t> root_mode = std::nullopt);

}  // namespace zenak
