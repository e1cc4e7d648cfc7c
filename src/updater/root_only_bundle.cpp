/*
 * Walks from the bundle folder down to the executable one name at a time and notes the kind,
 * owner, group and mode of what it finds. check_root_only_bundle drives the walk, and entry_at
 * opens one name relative to the descriptor of the folder before it, so a path once passed is not
 * looked up again from the top. The collected facts then go to judge_root_only_bundle, which
 * touches no files and returns the first objection. A failed read ends the check with the system's
 * error instead of a judgement.
 */
#include "updater/root_only_bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "port/administrator_groups.h"
#include "support/system_error.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

constexpr const char* k_reinstall = "; reinstall the application as root to update it";

// Given the mode of a link itself, as a no-follow stat reports it, this yields Other, so a link
// matches neither kind the walk expects.
EntryKind kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISREG(mode)) return EntryKind::RegularFile;
    return EntryKind::Other;
}

// A group without a name in the database is shown by number, for example "group 1234".
std::string group_text(gid_t gid, const GroupNames& group_names) {
    const auto name = group_names(gid);
    return name ? *name : "group " + std::to_string(gid);
}

// Why root may not rely on the entry, or empty.
std::string why_not_roots_alone(const BundleEntryFacts& entry, std::span<const std::string_view> administrator_groups,
                                const GroupNames& group_names) {
    if (entry.kind != entry.expected) {
        return entry.expected == EntryKind::Directory ? "it is not a directory" : "it is not a regular file";
    }
    if (entry.owner != 0) return "it belongs to user " + std::to_string(entry.owner);
    // Tested before the group and without regard to the sticky bit: mode 01777 is refused here.
    // Mode 0775 passes this line, since 5 & 2 is 0, and is left to the group test.
    if ((entry.mode & S_IWOTH) != 0) return "everyone may write it";
    const FolderFacts facts{entry.kind == EntryKind::Directory, entry.owner, entry.group, entry.mode,
                            entry.group_bits_are_a_mask};
    if (!group_writers_are_administrators(facts, administrator_groups, group_names)) {
        // Under an access control list the group bits only cap what the list grants to named users
        // and groups, so naming the owning group could blame the wrong one.
        if (entry.group_bits_are_a_mask) return "an access control list may let other users write it";
        return "its group " + group_text(entry.group, group_names) + " may write it";
    }
    return {};
}

// Reads the facts of `name` in `parent_fd` without following a link, and opens it when it is
// of the expected kind (nothing else is ever opened: a device could act on being opened). The
// facts are then those of what was opened.
Result<BundleEntryFacts> entry_at(int parent_fd, const std::string& name, const fs::path& path, EntryKind expected,
                                  int* opened) {
    *opened = -1;
    struct stat info;
    if (fstatat(parent_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return system_error(path.string(), errno);
    int fd = -1;
    if (kind_of(info.st_mode) == expected) {
        // The name may have been replaced since fstatat. O_NOFOLLOW makes the open fail on a link,
        // and O_NONBLOCK keeps it from hanging on a pipe. The fstat that follows overwrites info,
        // so the facts describe the object held open.
        const int flags =
            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (expected == EntryKind::Directory ? O_DIRECTORY : 0);
        fd = openat(parent_fd, name.c_str(), flags);
        if (fd < 0 || fstat(fd, &info) != 0) {
            // Saved before close, which may change errno.
            const int error = errno;
            if (fd >= 0) close(fd);
            return system_error(path.string(), error);
        }
    }
    BundleEntryFacts entry{path.string(),
                           expected,
                           kind_of(info.st_mode),
                           info.st_uid,
                           info.st_gid,
                           info.st_mode,
                           fd >= 0 && port::group_bits_are_an_access_list_mask(fd)};
    *opened = fd;
    // A wrong kind is returned as facts, not as an error, so that the judgement words the refusal.
    return entry;
}

}  // namespace

Result<void> judge_root_only_bundle(std::span<const BundleEntryFacts> entries,
                                    std::span<const std::string_view> administrator_groups,
                                    const GroupNames& group_names) {
    for (const BundleEntryFacts& entry : entries) {
        const std::string why = why_not_roots_alone(entry, administrator_groups, group_names);
        if (!why.empty()) {
            return Error("Refusing the update: " + entry.path + " may be changed by a user other than root (" + why +
                         ")" + k_reinstall);
        }
    }
    return success();
}

Result<void> check_root_only_bundle(const fs::path& bundle, const fs::path& executable) {
    // Compares text only. For /opt/app and /opt/app/bin/run it gives bin/run; /opt/other/run gives
    // ../other/run and the bundle itself gives ".", both refused by the loop below.
    const fs::path inside = executable.lexically_relative(bundle);
    bool below = bundle.is_absolute() && executable.is_absolute() && !inside.empty();
    for (const fs::path& part : inside) below = below && part != ".." && part != "." && !part.empty();
    if (!below || !bundle.has_filename()) {
        return Error("Refusing the update: the executable " + executable.string() + " is not inside the bundle " +
                     bundle.string());
    }
    std::vector<BundleEntryFacts> entries;
    // Links leading to this parent folder are followed; the no-follow rule starts with the
    // bundle's own name.
    int parent_fd = open(bundle.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return system_error(bundle.parent_path().string(), errno);
    // The bundle, then each folder below it on the way, then the executable.
    std::vector<std::string> names{bundle.filename().string()};
    for (const fs::path& part : inside) names.push_back(part.string());
    fs::path path = bundle.parent_path();
    Result<void> outcome = success();
    for (std::size_t i = 0; i < names.size(); ++i) {
        path /= names[i];
        // With names app, bin, run, the first two must be folders and the last a regular file.
        const EntryKind expected = i + 1 == names.size() ? EntryKind::RegularFile : EntryKind::Directory;
        int fd = -1;
        auto entry = entry_at(parent_fd, names[i], path, expected, &fd);
        close(parent_fd);
        // One descriptor is held at a time. It may become -1 here, but then one of the two breaks
        // below leaves the loop before it is used as a parent.
        parent_fd = fd;
        if (!entry.ok()) {
            outcome = entry.error();
            break;
        }
        entries.push_back(std::move(entry).value());
        // Whatever is not what it should be ends the walk: there is nothing to go on through.
        if (entries.back().kind != expected) break;
    }
    if (parent_fd >= 0) close(parent_fd);
    // Must come before the judgement: the entry that failed is not in the list, and those before
    // it might pass.
    if (!outcome.ok()) return outcome;
    return judge_root_only_bundle(entries, port::administrator_group_names(), system_group_name);
}

}  // namespace zenak
