#include "updater/install_steps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "port/path_exchange.h"
#include "support/random.h"
#include "support/system_error.h"
#include "updater/folder_writers.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

int remove_entry(int parent_fd, const char* name);

// Removes everything inside the open directory `fd`, which stays open. Links are removed as
// links: every directory below is opened relative to its parent without following one.
int remove_contents(int fd) {
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        int error = errno;
        close(copy);
        return error;
    }
    int first_error = 0;
    // Names are gathered before any is removed: removing while reading may skip entries.
    for (;;) {
        rewinddir(dir);
        std::vector<std::string> names;
        while (dirent* entry = readdir(dir)) {
            std::string_view entry_name = entry->d_name;
            if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
        }
        if (names.empty()) break;
        bool removed_any = false;
        for (const auto& child : names) {
            int error = remove_entry(fd, child.c_str());
            if (error == 0) removed_any = true;
            if (error != 0 && first_error == 0) first_error = error;
        }
        if (!removed_any) break;
    }
    closedir(dir);
    return first_error;
}

// Removes the entry `name` of the directory `parent_fd`, with its contents when it is a
// directory (opened without following a link, so a link put in its place is only unlinked).
int remove_entry(int parent_fd, const char* name) {
    if (unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT) return 0;
    if (errno != EISDIR && errno != EPERM) return errno;
    int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    int first_error = remove_contents(fd);
    close(fd);
    if (unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first_error == 0) first_error = errno;
    return first_error;
}

bool is_any_working_directory_name(std::string_view name) {
    return is_working_directory_name(name, k_backup_prefix) || is_working_directory_name(name, k_extract_prefix);
}

// Removes the stale working directory `name` of `parent_fd` when it is one (see
// remove_stale_working_directories).
void remove_if_stale(int parent_fd, const char* name) {
    int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info, aside;
    // Never blocks: a running installation holds the lock for as long as it runs.
    const bool stale = fstat(fd, &info) == 0 && info.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       fstatat(fd, std::string(k_moved_aside_name).c_str(), &aside, AT_SYMLINK_NOFOLLOW) != 0 &&
                       errno == ENOENT;
    // Emptied through the locked descriptor; the name goes only if it is still an empty directory.
    if (stale && remove_contents(fd) == 0) (void)unlinkat(parent_fd, name, AT_REMOVEDIR);
    close(fd);
}

}  // namespace

bool is_working_directory_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(prefix.size())) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

Result<std::string> new_working_directory_name(std::string_view prefix) {
    static constexpr char k_alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    auto random = ZENAK_TRY(random_bytes(6));
    std::string name(prefix);
    for (std::uint8_t byte : random) name += k_alphabet[byte % (sizeof k_alphabet - 1)];
    return name;
}

WorkingDirectory::WorkingDirectory(WorkingDirectory&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(other.m_fd), m_keep(other.m_keep), m_remove(other.m_remove) {
    other.m_path.clear();
    other.m_fd = -1;
}

WorkingDirectory& WorkingDirectory::operator=(WorkingDirectory&& other) noexcept {
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_fd = other.m_fd;
        m_keep = other.m_keep;
        m_remove = other.m_remove;
        other.m_path.clear();
        other.m_fd = -1;
    }
    return *this;
}

WorkingDirectory::~WorkingDirectory() { release(); }

void WorkingDirectory::release() {
    if (m_keep) return;  // the descriptor, and with it the lock, stays until the process ends
    // Removed while still locked, so that no other installation takes it for a stale one.
    if (m_remove && !m_path.empty()) (void)remove_tree(m_path);
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_path.clear();
}

Result<WorkingDirectory> make_working_directory(const fs::path& parent, std::string_view prefix, mode_t mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path path = parent / ZENAK_TRY(new_working_directory_name(prefix));
        if (mkdir(path.c_str(), mode) != 0) {
            if (errno == EEXIST) continue;
            return Error(errno_text(errno));
        }
        // Between mkdir and the lock another installation may take the new directory for a
        // stale one and remove it; then the path no longer leads to the locked directory, and
        // another name is drawn.
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat locked, named;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &locked) == 0 && lstat(path.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            return WorkingDirectory(std::move(path), fd);
        }
        close(fd);
    }
    return Error(errno_text(EEXIST));
}

void remove_stale_working_directories(const fs::path& parent) {
    int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return;
    // In a folder where another user may rename entries, one of them could give a folder of
    // ours a working directory's name and have it removed: only a folder of this user or of
    // root is cleaned, writable by no one else but an administrators' group (who could remove
    // it anyway) unless sticky (as /tmp is). The install mode cleans the bundle's folder, which
    // it has found to be such a folder; on a Mac that is /Applications (root:admin 0775).
    if (!only_administrators_may_change(parent_fd, geteuid())) {
        close(parent_fd);
        return;
    }
    std::vector<std::string> candidates;
    int copy = fcntl(parent_fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (dir) {
        while (dirent* entry = readdir(dir)) {
            if (is_any_working_directory_name(entry->d_name)) candidates.emplace_back(entry->d_name);
        }
        closedir(dir);
    } else if (copy >= 0) {
        close(copy);
    }
    for (const auto& name : candidates) remove_if_stale(parent_fd, name.c_str());
    close(parent_fd);
}

InstallFileOps default_install_file_ops() {
    return {
        [](const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; },
        [](const fs::path& a, const fs::path& b) { return port::exchange_paths(a, b); }};
}

Swap swap_into_place(const fs::path& incoming, const fs::path& target, const fs::path& aside,
                     const InstallFileOps& file_ops) {
    Swap swap;
    swap.error = file_ops.exchange ? file_ops.exchange(incoming, target) : ENOTSUP;
    if (swap.error == 0) {
        swap.displaced = incoming;
        return swap;
    }
    if (!port::exchange_unsupported(swap.error)) return swap;
    if (swap.error = file_ops.rename(target, aside); swap.error != 0) return swap;
    if (swap.error = file_ops.rename(incoming, target); swap.error != 0) {
        swap.target_left_aside = file_ops.rename(aside, target) != 0;
        return swap;
    }
    swap.displaced = aside;
    return swap;
}

int sync_directory(const fs::path& directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

void refresh_modification_time(const fs::path& path) { (void)utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

int remove_tree(const fs::path& path) {
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return errno;
    int error = remove_entry(parent_fd, path.filename().c_str());
    close(parent_fd);
    return error;
}

}  // namespace zenak
