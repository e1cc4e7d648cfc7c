/*
 * Judges from a folder's owner, group and mode whether outsiders could change its entries. The
 * overload taking a descriptor reads these facts with fstat and hands them, with the system's
 * group lookup, to the overload that decides. Facts or a group name that cannot be read count as a
 * refusal.
 */
#include "updater/folder_writers.h"

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "port/administrator_groups.h"
#include "support/system_error.h"

namespace zenak {

bool only_administrators_may_change(const FolderFacts& facts, uid_t user,
                                    std::span<const std::string_view> administrator_groups,
                                    const GroupNames& group_names) {
    if (!facts.directory || (facts.owner != 0 && facts.owner != user)) return false;
    // Ownership is already settled, so a sticky folder of a third user has failed above. Mode 1777
    // passes here, 0777 is refused on the next line, and 0775 depends on the group's name.
    if ((facts.mode & S_ISVTX) != 0 || (facts.mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    if ((facts.mode & S_IWOTH) != 0) return false;
    return group_writers_are_administrators(facts, administrator_groups, group_names);
}

bool group_writers_are_administrators(const FolderFacts& facts, std::span<const std::string_view> administrator_groups,
                                      const GroupNames& group_names) {
    if ((facts.mode & S_IWGRP) == 0) return true;
    // Named entries of the list may hold the write permission, so the owning group's name would
    // prove nothing.
    if (facts.group_bits_are_a_mask) return false;
    const std::optional<std::string> name = group_names(facts.group);
    return name &&
           std::find(administrator_groups.begin(), administrator_groups.end(), *name) != administrator_groups.end();
}

Result<FolderFacts> folder_facts(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return Error(errno_text(errno));
    const bool directory = S_ISDIR(info.st_mode);
    return FolderFacts{directory, info.st_uid, info.st_gid, info.st_mode,
                       directory && port::group_bits_are_an_access_list_mask(fd)};
}

std::optional<std::string> system_group_name(gid_t gid) {
    std::vector<char> buffer(1024);
    for (;;) {
        struct group entry;
        struct group* found = nullptr;
        const int error = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        // The buffer doubles from 1024 bytes up to 1 MiB; an entry too big even for that gives no
        // name.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // getgrgid_r reports a missing group as success with a null result, so both are tested.
        if (error != 0 || !found || !found->gr_name) return std::nullopt;
        return std::string(found->gr_name);
    }
}

bool only_administrators_may_change(int fd, uid_t user) {
    const auto facts = folder_facts(fd);
    return facts.ok() &&
           only_administrators_may_change(*facts, user, port::administrator_group_names(), system_group_name);
}

}  // namespace zenak
