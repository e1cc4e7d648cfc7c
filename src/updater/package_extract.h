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

// How much a package may unpack to. A gzip stream shrinks long runs of zeros about a
// thousandfold, so a package the download accepts (1 GiB at most) could otherwise fill any disk
// or take hours; the defaults are far above a real bundle (this application's is a few files
// and some tens of MiB; a large desktop application's bundle holds tens of thousands of files
// and a few hundred MiB) and far below what would harm the machine.
struct ExtractLimits {
    std::uint64_t max_entries = 100'000;                    // every header read, whatever its kind
    std::uint64_t max_total_size = std::uint64_t{4} << 30;  // the data sizes the entries declare, summed
};

// Writes every entry of the package below `destination` (an existing, empty directory),
// with the first component of its path dropped: directories, regular files (also hard links
// within the package) and symbolic links; permission bits limited to 0777; modification times
// as archived; an existing file at the target is replaced. Other entry kinds (devices, FIFOs)
// are skipped. The destination itself stands for the top-level directory and takes that
// entry's permission bits (limited to 0777), or `root_mode` when the package has no such
// entry; the file-creation mask applies to neither. Without both it keeps its mode.
//
// Nothing is ever written outside `destination`, and nothing inside leads out of it: an entry
// whose path is absolute or has a ".." component, a hard link that leads outside or to a
// symbolic link (which would carry the link's target to another folder), a symbolic link whose
// target is absolute, empty, or climbs with ".." anywhere but at its start or above the top
// directory (counted from the folder the link lies in), or an entry that would be written
// through a symbolic link fails the whole extraction. So does a package with more entries or
// more file data than `limits` allow, as soon as an entry's header shows it. On failure the
// destination holds whatever was written so far; the caller removes it.
Result<void> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& destination,
                             std::optional<mode_t> root_mode = std::nullopt, const ExtractLimits& limits = {});

}  // namespace zenak
