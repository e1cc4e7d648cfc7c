#include "updater/elevated_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "port/file_sync.h"
#include "support/property_list.h"
#include "support/system_error.h"
#include "updater/folder_writers.h"
#include "updater/install_steps.h"
#include "updater/minisign.h"
#include "updater/package_extract.h"
#include "updater/root_only_bundle.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t k_max_signature = 64 * 1024;
// Memory grows by at most this much ahead of the bytes that have arrived.
constexpr std::size_t k_read_step = 16 * 1024 * 1024;

Result<void> send_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return Error(errno_text(errno));
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return success();
}

void put_length(std::uint8_t (&out)[8], std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reads exactly `size` bytes into `out`; false at an early end.
Result<bool> read_exactly(int fd, std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        ssize_t got = read(fd, out, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Error(errno_text(errno));
        if (got == 0) return false;
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

Result<std::uint64_t> read_length(int fd) {
    std::uint8_t bytes[8];
    if (!ZENAK_TRY(read_exactly(fd, bytes, sizeof bytes))) return Error("the install input is cut short");
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

Result<void> read_block(int fd, std::uint64_t length, auto& out) {
    while (out.size() < length) {
        std::size_t before = out.size();
        out.resize(before + static_cast<std::size_t>(std::min<std::uint64_t>(length - before, k_read_step)));
        if (!ZENAK_TRY(read_exactly(fd, reinterpret_cast<std::uint8_t*>(out.data()) + before, out.size() - before))) {
            return Error("the install input is cut short");
        }
    }
    return success();
}

// Gives everything below the new bundle to root (user and group 0) with the modes a bundle
// needs and no more: 0755 for directories and for files with an execute bit, 0644 for other
// files; never a set-user-ID, set-group-ID or sticky bit, nor write permission for anyone but
// root, whatever the archive said. Runs where only root can reach (the working directory is
// 0700), so nothing can change the tree meanwhile; links are never followed (FTW_PHYS,
// AT_SYMLINK_NOFOLLOW) and keep no mode of their own.
struct Ownership {
    int error = 0;
    std::string path;
};
thread_local Ownership* t_ownership = nullptr;

mode_t installed_mode(mode_t archived) {
    if (S_ISDIR(archived) || (archived & 0111) != 0) return 0755;
    return 0644;
}

int take_entry(const char* path, const struct stat* info, int, FTW*) {
    Ownership& o = *t_ownership;
    const bool link = S_ISLNK(info->st_mode);
    if (!link && !S_ISREG(info->st_mode) && !S_ISDIR(info->st_mode)) {
        o.error = EINVAL, o.path = path;
        return 1;
    }
    if (fchownat(AT_FDCWD, path, 0, 0, AT_SYMLINK_NOFOLLOW) != 0 ||
        (!link && fchmodat(AT_FDCWD, path, installed_mode(info->st_mode), 0) != 0)) {
        o.error = errno, o.path = path;
        return 1;
    }
    return 0;
}

Result<void> give_to_root(const fs::path& root) {
    Ownership ownership;
    t_ownership = &ownership;
    int walked = nftw(root.c_str(), take_entry, 32, FTW_PHYS);
    t_ownership = nullptr;
    if (ownership.error == EINVAL) {
        return Error("Refusing the update: `" + ownership.path + "` is neither a file, a directory nor a link");
    }
    if (ownership.error != 0) return system_error(ownership.path, ownership.error);
    if (walked != 0) return system_error(root.string(), errno);
    return success();
}

// The version the installed bundle declares, from the property list that names this
// application; empty when none does.
std::string installed_version(const InstallTarget& target) {
    for (const char* location : {"Contents/Info.plist", "Info.plist"}) {
        const fs::path plist = target.bundle_path / location;
        if (read_plist_string(plist, "CFBundleIdentifier") != target.identifier) continue;
        return read_plist_string(plist, "CFBundleShortVersionString").value_or("");
    }
    return {};
}

// Every path this installation works with runs through the bundle's folder and its ancestors:
// if a user other than root could rename or replace any of them, what root then extracts,
// chowns and renames by path could be somewhere else. Each must be a directory (not a link)
// that belongs to root and that no one else may write but an administrators' group (see
// folder_writers.h), or be sticky (as /tmp is: entries of others cannot be renamed there).
Result<void> check_root_only_ancestors(const fs::path& bundle) {
    for (fs::path folder = bundle.parent_path();; folder = folder.parent_path()) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno != ELOOP && errno != ENOTDIR) return system_error(folder.string(), errno);
        const bool guarded = fd >= 0 && only_administrators_may_change(fd, 0);
        if (fd >= 0) close(fd);
        if (!guarded) {
            return Error("Refusing to replace " + bundle.string() + ": " + folder.string() +
                         " may be changed by a user other than root");
        }
        if (!folder.has_relative_path()) return success();
    }
}

// Whether `path` is a directory (not a link) of root's that no one else may write. Only for a
// directory the install mode made (mode 0755): unlike the folders above the bundle, no group
// ever needs to write it, so a group that may is a sign that someone changed it.
bool is_roots_own_directory(const fs::path& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == 0 &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Beside the kept bundle: the bundle path it was taken from, so that the restore mode puts it
// back there and nowhere else.
constexpr const char* k_kept_from_name = "kept_from";
constexpr std::size_t k_max_path = 4096;

// Keeps the old bundle, now at `displaced`, as <folder>/<name>/k_kept_previous_name, and the
// bundle path it came from in k_kept_from_name. Best effort: the installation has succeeded
// already, and what cannot be kept leaves with its working directory.
void keep_previous_bundle(const fs::path& bundle, std::string_view name, const fs::path& displaced) {
    const fs::path kept = bundle.parent_path() / std::string(name);
    // Made afresh: a directory that was there already could be anyone's doing.
    if (mkdir(kept.c_str(), 0700) != 0) return;
    const std::string from = bundle.string();
    int fd = open((kept / k_kept_from_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    bool kept_all = fd >= 0 && write(fd, from.data(), from.size()) == static_cast<ssize_t>(from.size());
    if (fd >= 0) close(fd);
    // Readable once the old bundle is inside: the updating user locks it while the new version
    // is on trial, and starts the old version from there if it cannot be put back.
    kept_all = kept_all && rename(displaced.c_str(), (kept / k_kept_previous_name).c_str()) == 0 &&
               chmod(kept.c_str(), 0755) == 0;
    if (!kept_all) (void)remove_tree(kept);
}

// The bundle path recorded by keep_previous_bundle in `kept`: a regular file of root's, no link.
Result<fs::path> kept_from(const fs::path& kept) {
    const fs::path file = kept / k_kept_from_name;
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return system_error(file.string(), errno);
    struct stat info;
    std::string text(k_max_path + 1, '\0');
    ssize_t got = -1;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0) got = read(fd, text.data(), text.size());
    close(fd);
    if (got < 0 || static_cast<std::size_t>(got) > k_max_path) return Error("unreadable record " + file.string());
    text.resize(static_cast<std::size_t>(got));
    return fs::path(text);
}

// The names in the directory `fd`, without "." and "..". Empty when it cannot be read.
std::vector<std::string> entry_names(int fd) {
    std::vector<std::string> names;
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0) close(copy);
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// An open descriptor, closed when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

Result<void> write_install_input(int fd, std::span<const std::uint8_t> package, std::string_view signature) {
    std::uint8_t length[8];
    put_length(length, package.size());
    ZENAK_TRY_VOID(send_all(fd, length, sizeof length));
    ZENAK_TRY_VOID(send_all(fd, package.data(), package.size()));
    put_length(length, signature.size());
    ZENAK_TRY_VOID(send_all(fd, length, sizeof length));
    return send_all(fd, signature.data(), signature.size());
}

Result<InstallInput> read_install_input(int fd, std::uint64_t max_package) {
    InstallInput input;
    std::uint64_t package_length = ZENAK_TRY(read_length(fd));
    if (package_length > max_package)
        return Error("the package is larger than " + std::to_string(max_package) + " bytes");
    ZENAK_TRY_VOID(read_block(fd, package_length, input.package));
    std::uint64_t signature_length = ZENAK_TRY(read_length(fd));
    if (signature_length > k_max_signature) return Error("the signature is larger than 64 KiB");
    ZENAK_TRY_VOID(read_block(fd, signature_length, input.signature));
    std::uint8_t extra;
    if (ZENAK_TRY(read_exactly(fd, &extra, 1))) return Error("the install input goes on after the signature");
    return input;
}

Result<void> install_verified_package(const InstallInput& input, const InstallTarget& target,
                                      std::string_view public_key, const InstallFileOps& file_ops,
                                      std::string_view keep_name) {
    if (!keep_name.empty() && !is_working_directory_name(keep_name, k_backup_prefix)) {
        return Error("Refusing to keep the previous bundle as `" + std::string(keep_name) +
                     "`: not a working directory's name");
    }
    ZENAK_TRY_VOID(verify_minisign(input.package, input.signature, public_key));
    const fs::path& bundle = target.bundle_path;
    if (!bundle.is_absolute()) return Error("Refusing to replace " + bundle.string() + ": not an absolute path");
    ZENAK_TRY_VOID(check_installed_bundle(target));
    ZENAK_TRY_VOID(check_root_only_ancestors(bundle));
    // The bundle and the executable this process runs from: root's alone, or a user could have
    // put their own program in its place (check_root_only_bundle). Read after that check, the
    // installed version is root's word too.
    ZENAK_TRY_VOID(check_root_only_bundle(bundle, target.executable));
    ZENAK_TRY_VOID(check_version_rule(installed_version(target), target.version, target.downgrades));

    // Beside the bundle: on its file system, so that the swap is a rename, and in a folder
    // that only root may change (else the user could have replaced the bundle). Working
    // directories that crashed installations left there go first.
    remove_stale_working_directories(bundle.parent_path());
    WorkingDirectory work = ZENAK_TRY(make_working_directory(bundle.parent_path(), k_extract_prefix, 0700));
    const fs::path fresh = work.path() / "app";
    if (mkdir(fresh.c_str(), 0700) != 0) return system_error(fresh.string(), errno);

    ZENAK_TRY_VOID(extract_package(input.package, fresh));
    ZENAK_TRY_VOID(check_new_bundle(fresh, {target.identifier, target.version, target.format}));
    ZENAK_TRY_VOID(give_to_root(fresh));
    // Contents, owners and modes on the disk before the swap, so that a power cut leaves a
    // whole bundle.
    ZENAK_TRY_VOID(port::sync_tree(fresh));

    const fs::path aside = work.path() / k_moved_aside_name;
    const Swap swap = swap_into_place(fresh, bundle, aside, file_ops);
    if (swap.target_left_aside) {
        work.keep();  // it holds the only previous bundle left: never removed
        return Error(errno_text(swap.error) + "; the previous bundle was kept at " + aside.string());
    }
    if (swap.error != 0) return Error(errno_text(swap.error));
    refresh_modification_time(bundle);
    if (!keep_name.empty()) keep_previous_bundle(bundle, keep_name, swap.displaced);
    // The swap reaches the disk too; the new bundle is in place whatever this answers.
    (void)sync_directory(bundle.parent_path());
    return success();
}

Result<void> restore_previous_bundle(const fs::path& kept_bundle, const InstallTarget& target,
                                     const InstallFileOps& file_ops) {
    const fs::path& bundle = target.bundle_path;
    const fs::path kept = kept_bundle.parent_path();
    const auto refuse = [&](std::string_view why) {
        return Error("Refusing to put back " + kept_bundle.string() + ": " + std::string(why));
    };
    if (!bundle.is_absolute() || !kept_bundle.is_absolute()) return refuse("not an absolute path");
    if (kept_bundle.filename() != k_kept_previous_name ||
        !is_working_directory_name(kept.filename().string(), k_backup_prefix)) {
        return refuse("not a previous bundle kept by an installation");
    }
    if (kept.parent_path() != bundle.parent_path()) return refuse("not kept beside " + bundle.string());
    ZENAK_TRY_VOID(check_installed_bundle(target));
    ZENAK_TRY_VOID(check_root_only_ancestors(bundle));
    struct stat info;
    if (lstat(bundle.c_str(), &info) != 0) return system_error(bundle.string(), errno);
    if (!S_ISDIR(info.st_mode)) return Error("Refusing to replace " + bundle.string() + ": not a directory");
    // Made by the install mode, so root's and nobody else's to change; the bundle inside a
    // directory, never a link to one.
    if (!is_roots_own_directory(kept)) return refuse(kept.string() + " may be changed by a user other than root");
    if (lstat(kept_bundle.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        !is_application_bundle(kept_bundle, target.identifier)) {
        return refuse("it is not the application bundle");
    }
    const fs::path from = ZENAK_TRY(kept_from(kept));
    if (from != bundle) return refuse("it was kept from " + from.string() + ", not " + bundle.string());

    const Swap swap = swap_into_place(kept_bundle, bundle, kept / "failed_app", file_ops);
    if (swap.target_left_aside) {
        return Error(errno_text(swap.error) + "; the failed version was left at " + (kept / "failed_app").string());
    }
    if (swap.error != 0) return Error(errno_text(swap.error));
    refresh_modification_time(bundle);
    (void)sync_directory(bundle.parent_path());
    // The failed version goes with the working directory.
    (void)remove_tree(kept);
    return success();
}

Result<void> remove_previous_bundle(const fs::path& kept, const InstallTarget& target) {
    const fs::path& bundle = target.bundle_path;
    const auto refuse = [&](std::string_view why) {
        return Error("Refusing to remove " + kept.string() + ": " + std::string(why));
    };
    if (!bundle.is_absolute() || !kept.is_absolute()) return refuse("not an absolute path");
    if (!is_working_directory_name(kept.filename().string(), k_backup_prefix)) {
        return refuse("not a previous bundle kept by an installation");
    }
    if (kept.parent_path() != bundle.parent_path()) return refuse("not kept beside " + bundle.string());
    ZENAK_TRY_VOID(check_installed_bundle(target));
    // Only root may rename entries of the folder, so the name checked here is the one removed.
    ZENAK_TRY_VOID(check_root_only_ancestors(bundle));
    Descriptor directory{open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (directory.fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return refuse("not a directory");
        return system_error(kept.string(), errno);
    }
    struct stat info;
    if (fstat(directory.fd, &info) != 0 || info.st_uid != 0 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return refuse("it may be changed by a user other than root");
    }
    const fs::path from = ZENAK_TRY(kept_from(kept));
    if (from != bundle) return refuse("it was kept from " + from.string() + ", not " + bundle.string());
    // What a failed swap back left there may be the only copy of a version: never removed here.
    const std::vector<std::string> expected{k_kept_from_name, std::string(k_kept_previous_name)};
    const std::vector<std::string> names = entry_names(directory.fd);
    if (!std::includes(expected.begin(), expected.end(), names.begin(), names.end())) {
        return refuse("it holds more than the kept bundle");
    }
    // A process that still holds the lock may still need the copy (a watcher putting it back).
    if (flock(directory.fd, LOCK_EX | LOCK_NB) != 0) return refuse("it is in use");
    if (int error = remove_tree(kept); error != 0) return system_error(kept.string(), error);
    (void)sync_directory(bundle.parent_path());
    return success();
}

}  // namespace zenak
