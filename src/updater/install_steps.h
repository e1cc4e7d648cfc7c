// Steps both halves of an installation take: the unprivileged one in install.cpp and the
// privileged one of the install mode in elevated_install.cpp.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "support/result.h"

namespace zenak {

// Working directories are named by one of these prefixes and six random letters and digits.
inline constexpr std::string_view k_backup_prefix = "shell_current_app";
inline constexpr std::string_view k_extract_prefix = "shell_updated_app";
// The name under which a working directory holds a previous bundle moved aside. A directory
// holding it may keep the only copy of that bundle, so it is never removed as stale.
inline constexpr std::string_view k_moved_aside_name = "current_app";
// The name under which a working directory keeps the previous bundle after a successful
// installation, until the new version has proved itself on restart. The bundle path holds a
// whole bundle meanwhile, so once no running process locks the directory it is stale.
inline constexpr std::string_view k_kept_previous_name = "previous_app";

// A working directory of a running installation. It holds an advisory lock (flock) on the
// directory for its lifetime, which tells other installations that it is in use; the lock goes
// with the process, so a crashed installation leaves its directories unlocked. Removed, without
// following links, when this object goes away unless keep() was called.
class WorkingDirectory {
public:
    WorkingDirectory() = default;
    WorkingDirectory(std::filesystem::path path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    WorkingDirectory(WorkingDirectory&& other) noexcept;
    WorkingDirectory& operator=(WorkingDirectory&& other) noexcept;
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory();

    const std::filesystem::path& path() const { return m_path; }
    // The locked directory's descriptor, -1 when empty.
    int fd() const { return m_fd; }
    // True while it names a directory (not moved away from under it).
    explicit operator bool() const { return !m_path.empty(); }
    // Leaves the directory (and its lock until the process ends) in place.
    void keep() { m_keep = true; }
    // Leaves the directory in place but gives up its lock when this object goes away: for a
    // directory that another user (root) made and will remove.
    void leave_in_place() { m_remove = false; }

private:
    void release();
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_keep = false;
    bool m_remove = true;
};

// True for a name made by make_working_directory with `prefix`: the prefix and six letters or
// digits.
bool is_working_directory_name(std::string_view name, std::string_view prefix);

// A fresh name for a working directory: `prefix` and six random letters and digits.
Result<std::string> new_working_directory_name(std::string_view prefix);

// A fresh, locked directory `parent`/`prefix`XXXXXX created with `mode` (less the file-creation
// mask).
Result<WorkingDirectory> make_working_directory(const std::filesystem::path& parent, std::string_view prefix,
                                                mode_t mode);

// Removes what crashed installations left in `parent`: directories named as working
// directories are (a prefix and six letters or digits), owned by this process's effective
// user, not locked by a running installation, and not holding a previous bundle moved aside.
// Links, other kinds of entry and everything else are left alone; nothing is followed. Only in
// a folder of this user or root that no one else may write but an administrators' group
// (unless it is sticky: only_administrators_may_change). Best effort: what cannot be removed
// stays.
void remove_stale_working_directories(const std::filesystem::path& parent);

// File operations an installation or a rollback performs, replaceable so that tests can make
// one fail.
struct InstallFileOps {
    // rename(2): 0 on success, else the errno value.
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    // Atomic exchange of two existing paths (port::exchange_paths): 0 on success, else the
    // errno value. An answer for which port::exchange_unsupported() holds, or no function at
    // all, makes a swap fall back to moving the one in place aside and the other in with two
    // renames.
    std::function<int(const std::filesystem::path& a, const std::filesystem::path& b)> exchange;
};
InstallFileOps default_install_file_ops();

// What swap_into_place did.
struct Swap {
    int error = 0;  // 0: `incoming` took the target's place; else the errno value of the step that failed
    // On success, where the target's former entry is now: `incoming` after an exchange, `aside`
    // after two renames.
    std::filesystem::path displaced;
    // The second rename failed and so did putting the target's entry back: the target is
    // empty and what was there is at `aside`. Whoever holds `aside` must keep it.
    bool target_left_aside = false;
};

// Puts `incoming` at `target` (both existing, on one file system): in one step where the file
// system can exchange them, so that the target never lacks its entry, else by renaming the
// target to `aside` and then `incoming` to the target, undoing the first rename when the second
// fails. On failure both are where they were, unless target_left_aside says otherwise.
Swap swap_into_place(const std::filesystem::path& incoming, const std::filesystem::path& target,
                     const std::filesystem::path& aside, const InstallFileOps& file_ops);

// Makes the entries of `directory` durable, such as a rename into it. 0 or the errno value.
int sync_directory(const std::filesystem::path& directory);

// Sets the modification and access times of `path` to now; the outcome does not matter.
void refresh_modification_time(const std::filesystem::path& path);

// Removes `path` and everything below it without following any symbolic link, also one that
// takes a directory's place while the removal runs: every step is relative to a directory
// already opened without following links. 0 or the first error's errno value.
int remove_tree(const std::filesystem::path& path);

}  // namespace zenak
