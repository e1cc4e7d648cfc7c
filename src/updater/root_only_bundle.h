// Whether root may start the installed executable and hand an update to its bundle. The
// elevated update runs the executable as root, then puts the new bundle where the old one was:
// if any user but root could change the bundle folder, a folder on the way to the executable,
// or the executable itself, that user could put their own program there for the administrator
// to approve, and would own the new bundle too. Releases before the first round of hardening
// left system installs in exactly that state; such an install must be reinstalled as root.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"
#include "updater/folder_writers.h"

namespace zenak {

enum class EntryKind { Directory, RegularFile, Other };

// One entry on the way from the bundle folder to the executable, as lstat (never following a
// link) saw it.
struct BundleEntryFacts {
    std::string path;  // how the refusal names it
    EntryKind expected = EntryKind::Directory;
    EntryKind kind = EntryKind::Other;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    // See FolderFacts.
    bool group_bits_are_a_mask = false;
};

// Succeeds when every entry is of its expected kind (a link never is), belongs to root, and may
// be written by no one else but a group of `administrator_groups`, judged by its name in
// `group_names` as for the folders above the bundle (group_writers_are_administrators). Unlike
// those folders, a sticky bit is no excuse: anyone who may write the bundle folder may add
// files to it. Otherwise the refusal names the first entry that fails, why, and that the
// application must be reinstalled as root.
Result<void> judge_root_only_bundle(std::span<const BundleEntryFacts> entries,
                                    std::span<const std::string_view> administrator_groups,
                                    const GroupNames& group_names);

// Gathers the facts of `bundle`, every folder between it and `executable`, and `executable`
// (absolute paths, the executable below the bundle), each opened relative to the one before
// without following a link, and judges them with this system's administrators' groups and
// group database. The folders above the bundle are not looked at here.
Result<void> check_root_only_bundle(const std::filesystem::path& bundle, const std::filesystem::path& executable);

}  // namespace zenak
