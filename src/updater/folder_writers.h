// Who may change a folder that an installation works in by path. Root renames, extracts and
// removes below the bundle's folder: if anyone else could rename an entry of it or of a folder
// above, what root then acts on could be somewhere else. Members of an administrators' group
// are no such one: they can become root, or change what root runs, anyway. So a folder may be
// writable by root and by such a group (on a Mac, /Applications is root:admin 0775), and by no
// one else.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result.h"

namespace zenak {

// What decides who may change a folder's entries.
struct FolderFacts {
    bool directory = false;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    // The group bits of `mode` are an access control list's mask, which other users and
    // groups named in the list share (port::group_bits_are_an_access_list_mask).
    bool group_bits_are_a_mask = false;
};

// A group database: the name of the group `gid`, or nothing when it has none.
using GroupNames = std::function<std::optional<std::string>(gid_t gid)>;

// Whether the write permission the mode in `facts` gives to its group is harmless: the group
// bits do not allow writing, or the group's name in `group_names` is one of
// `administrator_groups` and the group bits are its own. The group is looked up only when it
// may write. Others' write permission is not looked at.
bool group_writers_are_administrators(const FolderFacts& facts, std::span<const std::string_view> administrator_groups,
                                      const GroupNames& group_names);

// Whether no one but root, `user` (root, or the one other user whose folder it may be) and
// the members of an administrators' group may change the entries of a folder with `facts`: a
// directory owned by root or `user`, not writable by others, and writable by its group only
// when that group's name in `group_names` is one of `administrator_groups` and the group bits
// are its own. A sticky folder (as /tmp is), where no one may rename the entries of others,
// passes whoever may write it. The group is looked up only when it may write.
bool only_administrators_may_change(const FolderFacts& facts, uid_t user,
                                    std::span<const std::string_view> administrator_groups,
                                    const GroupNames& group_names);

// The facts of the directory (or whatever it is) open at `fd`. Fails with the system's message.
Result<FolderFacts> folder_facts(int fd);

// The name of the group `gid` in the system's group database, as this process reads it
// (getgrgid_r), never from the environment or a file of the caller's choosing. Nothing when
// there is no such group or it cannot be read.
std::optional<std::string> system_group_name(gid_t gid);

// only_administrators_may_change for the folder open at `fd`, with this system's
// administrators' groups and group database. False when its facts cannot be read.
bool only_administrators_may_change(int fd, uid_t user);

}  // namespace zenak
