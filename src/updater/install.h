// Installation: replaces the application bundle on disk with the one in a verified package.
// The running process keeps running; the new version starts on restart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "support/result.h"
#include "updater/install_steps.h"
#include "updater/new_bundle_check.h"
#include "updater/version_rule.h"

namespace zenak {

struct InstallTarget {
    std::filesystem::path bundle_path;
    // The CFBundleIdentifier the installed bundle must declare before it may be replaced, and
    // the new one too.
    std::string identifier;
    // The offered version (PendingUpdate's), which the new bundle must declare.
    std::string version = {};
    // What the new bundle's executable must be built for.
    ExecutableFormat format = ExecutableFormat::ElfX86_64;
    // The signature (base64 of the .minisig text) the package was verified with: the elevated
    // step verifies the bytes it receives again.
    std::string signature = {};
    // The installed executable the elevated step starts as root (the starting executable),
    // inside the bundle: an installation needing the elevated step refuses unless it, the
    // bundle folder and every folder between them are root's alone (check_root_only_bundle).
    std::filesystem::path executable = {};
    // Whether the update was asked with downgrades allowed; else the elevated step refuses a
    // version that is not newer than the installed bundle's.
    Downgrades downgrades = Downgrades::Refused;
};

// What the elevated step gets. The installed executable in its install mode receives the
// package and signature on standard input and installs them itself (elevated_command.h), on
// Linux through pkexec, on macOS through the administrator prompt's statement.
struct PrivilegedInstall {
    std::filesystem::path bundle_path;
    std::string version;
    std::span<const std::uint8_t> package;
    std::string signature;
    // The unprivileged extraction, checked already. The elevated step installs from the
    // package, never from here (a folder of the user's could change while the prompt shows).
    std::filesystem::path extracted;
    // When not empty, the name of the directory beside the bundle in which the elevated step
    // keeps the previous bundle (install_verified_package).
    std::string keep_name = {};
    // The target's: the executable to start, checked to be root's alone, and the version rule.
    std::filesystem::path executable = {};
    Downgrades downgrades = Downgrades::Refused;
};

// The previous bundle a successful installation kept, under k_kept_previous_name in
// `directory` (locked for as long as this process holds it).
struct KeptPrevious {
    WorkingDirectory directory;
    // Kept by the elevated step beside the bundle, root's: putting it back needs administrator
    // rights again, and this process never removes it (the next elevated installation's
    // clean-up does, once no one holds its lock).
    bool by_root = false;
};

// Runs the elevated step and waits for it (on macOS an AppleScript statement executed on the
// main thread, on Linux pkexec starting the install mode). An error when it could not be
// queued, the user refused, or it failed. Empty when elevation is unavailable.
using PrivilegedRunner = std::function<Result<void>(const PrivilegedInstall& request)>;

// Where the working directories go: the system temporary directory when it is on the same
// file system as the bundle (so renames work), else beside the bundle when its parent folder is
// writable, else the temporary directory all the same (the elevated path copies).
std::filesystem::path working_parent_for(const std::filesystem::path& bundle_path,
                                         const std::filesystem::path& temp_dir);

// True when the directory is this application's bundle: a property list at Contents/Info.plist
// or Info.plist whose CFBundleIdentifier is `identifier`. Replacing anything else (for example
// a shared folder such as /usr/local/bin holding the executable) would destroy unrelated files.
bool is_application_bundle(const std::filesystem::path& directory, const std::string& identifier);

// Fails with "Refusing to replace <bundle>: it is not the application bundle (...)" unless
// the target's bundle path is this application's bundle, and with "Refusing to replace
// <bundle>: it is the previous version kept after an update that did not come up (...)" when it
// is a bundle kept by an installation (is_kept_bundle).
Result<void> check_installed_bundle(const InstallTarget& target);

// True when `bundle` is a previous bundle an installation kept: named k_kept_previous_name or
// k_moved_aside_name, in a directory named as a backup working directory.
bool is_kept_bundle(const std::filesystem::path& bundle);

// For a process that runs from a kept bundle: locks (shared) the working directory that holds
// `bundle`, for the rest of the process's life, so that no clean-up of an installation removes
// the version that runs. Does nothing for any other bundle.
void hold_kept_bundle(const std::filesystem::path& bundle);

// Before anything outside the working directories changes, the extracted bundle must pass
// check_new_bundle against the target's identifier, version and format. When the user may not
// modify the bundle's folder, `run_privileged` gets the package to install it; its failure is
// "Failed to move the new app into place". It is not offered (no administrator prompt shows)
// unless the bundle folder and the target's executable are root's alone: the refusal of
// check_root_only_bundle says to reinstall as root.
//
// Blocks until done, including while an administrator prompt is shown. The working
// directories (prefixes shell_current_app and shell_updated_app) are locked while it runs and
// removed when it ends, on success and on failure; those that crashed installations left where
// it works are removed before it starts (remove_stale_working_directories). The previous
// bundle is never lost: on any failure after it was moved aside it is put back (or, if even
// that fails, kept and named in the error).
//
// The new bundle's directory takes the archive's mode for its top directory (the installed
// one's when the archive has none), whatever the file-creation mask. Every file of the new
// bundle is on the disk before the swap, and the bundle's folder is synced after it, so a
// power cut leaves one whole bundle with complete files.
//
// Where the file system can exchange two directories, the new bundle and the old one trade
// places in one step, so that even a process killed at any moment leaves one whole bundle,
// old or new, at the bundle path. Elsewhere the old bundle is renamed aside and the new one
// renamed into place, with a short window in between in which the bundle path is empty.
//
// With `keep_previous`, a successful installation keeps the previous bundle in a working
// directory under the name k_kept_previous_name (locked for as long as this process holds it)
// and hands that directory over, so that a new version which does not come up can be swapped
// back. On the elevated path the elevated step keeps it beside the bundle, in a directory whose
// name this installation drew, and this process locks that directory once it is there,
// a directory of root's (by_root). It stays empty when the previous bundle could not be kept.
//
// A bundle that is itself a kept previous bundle (a version started from there after a failed
// swap back) is refused: replacing it would replace the kept copy, not the installed bundle.
Result<void> install_package(std::span<const std::uint8_t> package, const InstallTarget& target,
                             const PrivilegedRunner& run_privileged,
                             const InstallFileOps& file_ops = default_install_file_ops(),
                             KeptPrevious* keep_previous = nullptr);

}  // namespace zenak
