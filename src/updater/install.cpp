#include "updater/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "port/file_sync.h"
#include "port/path_exchange.h"
#include "support/property_list.h"
#include "support/system_error.h"
#include "updater/install_steps.h"
#include "updater/package_extract.h"
#include "updater/root_only_bundle.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

bool is_permission_error(int error) { return error == EACCES || error == EPERM; }

// Whether moving the bundle failed for want of rights over its folder. A move from another
// file system is refused as cross-device before permissions are looked at, and the working
// directories are only on another file system when the bundle's folder is not writable
// (working_parent_for): then it is the rights that are missing too, and the elevated step,
// which works beside the bundle, can do the replacement.
bool needs_elevation(int move_error, const fs::path& bundle) {
    if (is_permission_error(move_error)) return true;
    if (move_error != EXDEV) return false;
    return faccessat(AT_FDCWD, bundle.parent_path().c_str(), W_OK, AT_EACCESS) != 0 && is_permission_error(errno);
}

// Takes the directory in which the elevated step kept the previous bundle, if it did: root's,
// not a link. The lock keeps every clean-up off it while this process holds it; the directory
// is root's to remove.
void lock_kept_by_root(const fs::path& kept, KeptPrevious& out) {
    int fd = open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_uid != 0 || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    WorkingDirectory directory(kept, fd);
    directory.leave_in_place();
    out = {std::move(directory), true};
}

}  // namespace

fs::path working_parent_for(const fs::path& bundle_path, const fs::path& temp_dir) {
    fs::path parent = bundle_path.parent_path();
    struct stat temp_info, parent_info;
    if (stat(temp_dir.c_str(), &temp_info) != 0 || stat(parent.c_str(), &parent_info) != 0) return temp_dir;
    if (temp_info.st_dev == parent_info.st_dev) return temp_dir;
    if (access(parent.c_str(), W_OK) == 0) return parent;
    return temp_dir;
}

bool is_application_bundle(const fs::path& directory, const std::string& identifier) {
    for (const char* location : {"Contents/Info.plist", "Info.plist"}) {
        auto declared = read_plist_string(directory / location, "CFBundleIdentifier");
        if (declared && *declared == identifier) return true;
    }
    return false;
}

bool is_kept_bundle(const fs::path& bundle) {
    const fs::path name = bundle.filename();
    return (name == k_kept_previous_name || name == k_moved_aside_name) &&
           is_working_directory_name(bundle.parent_path().filename().string(), k_backup_prefix);
}

void hold_kept_bundle(const fs::path& bundle) {
    if (!is_kept_bundle(bundle)) return;
    // Never closed: the lock lasts as long as the process.
    int fd = open(bundle.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) close(fd);
}

Result<void> check_installed_bundle(const InstallTarget& target) {
    if (is_kept_bundle(target.bundle_path)) {
        return Error("Refusing to replace " + target.bundle_path.string() +
                     ": it is the previous version kept after an update that did not come up (quit, and move it in "
                     "place of the installed bundle or reinstall, to update again)");
    }
    if (is_application_bundle(target.bundle_path, target.identifier)) return success();
    return Error("Refusing to replace " + target.bundle_path.string() +
                 ": it is not the application bundle (no Info.plist with CFBundleIdentifier " + target.identifier +
                 ")");
}

Result<void> install_package(std::span<const std::uint8_t> package, const InstallTarget& target,
                             const PrivilegedRunner& run_privileged, const InstallFileOps& file_ops,
                             KeptPrevious* keep_previous) {
    const fs::path& bundle = target.bundle_path;
    ZENAK_TRY_VOID(check_installed_bundle(target));

    std::error_code error;
    fs::path temp_dir = fs::temp_directory_path(error);
    if (error) return Error(errno_text(error.value()));
    fs::path parent = working_parent_for(bundle, temp_dir);

    // Whatever crashed installations left where this one works goes first: each holds a whole
    // bundle, and nothing else would ever remove them.
    remove_stale_working_directories(parent);
    if (parent != bundle.parent_path()) remove_stale_working_directories(bundle.parent_path());

    // The default permissions (0777 less the file-creation mask) until the extraction gives
    // the new bundle the archive's mode for its top directory, or else the installed one's.
    WorkingDirectory backup = ZENAK_TRY(make_working_directory(parent, k_backup_prefix, 0777));
    WorkingDirectory extract = ZENAK_TRY(make_working_directory(parent, k_extract_prefix, 0777));
    struct stat bundle_info;
    if (stat(bundle.c_str(), &bundle_info) != 0) return Error(errno_text(errno));

    ZENAK_TRY_VOID(extract_package(package, extract.path(), bundle_info.st_mode & 0777));
    ZENAK_TRY_VOID(check_new_bundle(extract.path(), {target.identifier, target.version, target.format}));
    // Every file of the new bundle reaches the disk before it takes the bundle's place: after a
    // power cut the bundle path holds the old bundle or the whole new one, never empty files.
    ZENAK_TRY_VOID(port::sync_tree(extract.path()));

    // The new bundle and the old one trade places in one step where the file system allows:
    // the bundle path never lacks a whole bundle, and the previous one leaves with the
    // extraction directory. Elsewhere the old bundle is moved aside first.
    const fs::path moved_aside = backup.path() / k_moved_aside_name;
    int move_error = file_ops.exchange ? file_ops.exchange(extract.path(), bundle) : ENOTSUP;
    const bool exchanged = move_error == 0;
    if (!exchanged && port::exchange_unsupported(move_error)) move_error = file_ops.rename(bundle, moved_aside);
    if (move_error != 0) {
        if (!needs_elevation(move_error, bundle)) return Error(errno_text(move_error));
        // The user may not modify the bundle's folder: replace it with administrator rights.
        // The privileged step installs the package itself; nothing was moved aside here. It
        // runs the executable as root, so the administrator is asked only to run root's own.
        ZENAK_TRY_VOID(check_root_only_bundle(bundle, target.executable));
        PrivilegedInstall request{bundle, target.version,    package,          target.signature, extract.path(),
                                  {},     target.executable, target.downgrades};
        if (keep_previous) request.keep_name = ZENAK_TRY(new_working_directory_name(k_backup_prefix));
        if (!run_privileged || !run_privileged(request).ok()) return Error("Failed to move the new app into place");
        refresh_modification_time(bundle);
        (void)sync_directory(bundle.parent_path());
        if (keep_previous) lock_kept_by_root(bundle.parent_path() / request.keep_name, *keep_previous);
        return success();
    }

    if (!exchanged) {
        // From here on the previous bundle lives only in the backup directory until the new
        // one is in place; every failure puts it back.
        auto restore = [&](Error failure) -> Error {
            if (file_ops.rename(moved_aside, bundle) == 0) return failure;
            backup.keep();
            return Error(failure.text() + "; the previous bundle was kept at " + moved_aside.string());
        };
        if (fs::symlink_status(bundle, error).type() != fs::file_type::not_found) {
            fs::remove_all(bundle, error);
            if (error) return restore(Error(errno_text(error.value())));
        }
        if (int rename_error = file_ops.rename(extract.path(), bundle); rename_error != 0) {
            return restore(Error(errno_text(rename_error)));
        }
    }
    refresh_modification_time(bundle);
    // The swap reaches the disk too. The new bundle is in place whatever this answers, so a
    // failure here is no failure of the installation.
    (void)sync_directory(bundle.parent_path());
    if (keep_previous) {
        // The previous bundle goes into the locked backup directory, where no clean-up takes it
        // while this process runs. Should that fail it leaves with its working directory, as
        // it would without a rollback.
        const fs::path previous = exchanged ? extract.path() : moved_aside;
        if (file_ops.rename(previous, backup.path() / k_kept_previous_name) == 0) {
            *keep_previous = {std::move(backup), false};
        }
    }
    return success();
}

}  // namespace zenak
