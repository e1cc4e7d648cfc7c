// The privileged half of an elevated installation on Linux. The installed executable, started
// by pkexec in its install mode, receives the package bytes and their signature on standard
// input (nobody but the process that started pkexec can write there), verifies them again with
// the compiled-in public key and installs them itself, in directories only root can reach. So
// nothing a process of the updating user changes meanwhile (its extraction, files it can
// write) reaches the installed bundle, and every file of the new bundle is root's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"
#include "updater/install.h"

namespace zenak {

// The command-line flag of the install mode: <executable> --install-update <bundle> <version>
// [--allow-downgrades] [<keep name>].
inline constexpr std::string_view k_install_mode_flag = "--install-update";
// Tells the install mode that the update was asked with downgrades allowed.
inline constexpr std::string_view k_allow_downgrades_flag = "--allow-downgrades";
// The command-line flag of the restore mode: <executable> --restore-previous <bundle> <keep name>.
inline constexpr std::string_view k_restore_mode_flag = "--restore-previous";
// The command-line flag of the removal mode: <executable> --remove-previous <bundle> <keep name>.
inline constexpr std::string_view k_remove_mode_flag = "--remove-previous";

// What travels on the install mode's standard input: the package length as 8 bytes
// (little-endian), the package, the signature length likewise, the signature, and the end.
struct InstallInput {
    std::vector<std::uint8_t> package;
    std::string signature;
};

// Writes the framed input to `fd` (a socket: a reader that has gone gives an error, no
// SIGPIPE). Fails with the system's message.
Result<void> write_install_input(int fd, std::span<const std::uint8_t> package, std::string_view signature);

// Reads the framed input from `fd` until its end. Refuses a package above `max_package` bytes
// or a signature above 64 KiB (memory grows with what arrives, never with a claimed length),
// input cut short, and anything after the signature.
Result<InstallInput> read_install_input(int fd, std::uint64_t max_package);

// The install mode's work, once the input has arrived: verifies `input` against `public_key`
// (base64 of a minisign .pub file), requires the target's bundle path to be this
// application's bundle in a folder that only root may change (the folder and each of its
// ancestors owned by root and writable by no one else but an administrators' group, unless
// sticky: only_administrators_may_change), the bundle folder and the target's executable to be
// root's alone (check_root_only_bundle: a bundle a user may change must be reinstalled as root),
// and the offered version to be newer than the installed bundle's unless the target allows
// downgrades (check_version_rule). It extracts into a fresh working directory beside the bundle
// (mode 0700, so that only its owner, root, can reach what is inside; extract_package's limits
// and link rule hold), applies check_new_bundle, and gives every file to root (user and group
// 0) with mode 0755 for directories and files with an execute bit and 0644 for other files
// (set-user-ID, set-group-ID and sticky bits never; anything but directories, regular files and
// symbolic links fails the installation). Working directories that crashed installations left
// beside the bundle are removed first (remove_stale_working_directories), and the new tree is
// synced to the disk before the swap.
// Then the new bundle and the old one trade places in one step (or, where the file system
// cannot, the old one is renamed aside and the new one in, and the old one is put back when
// that fails), the bundle's modification time is set to now, the bundle's folder is synced,
// and the working directory with the old bundle is removed without following links. On any
// failure the installed bundle is as it was and no working directory is left.
//
// With `keep_name` (a backup working directory's name, k_backup_prefix and six letters or
// digits, drawn by the caller) the old bundle is not removed but kept as
// <bundle folder>/<keep name>/k_kept_previous_name, in a directory made afresh (mode 0755, so
// that the updating user can lock it and start the kept version; only root may change it), for
// a new version that does not come up. Keeping is best effort: the installation has succeeded
// whatever it answers, and the old bundle goes when it cannot be kept. While the caller holds a
// lock on that directory no clean-up removes it; afterwards the next elevated installation's
// clean-up does.
Result<void> install_verified_package(const InstallInput& input, const InstallTarget& target,
                                      std::string_view public_key,
                                      const InstallFileOps& file_ops = default_install_file_ops(),
                                      std::string_view keep_name = {});

// The restore mode's work, in the installed executable, to put the kept previous bundle
// `kept_bundle` (<bundle folder>/<keep name>/k_kept_previous_name) back at the target's bundle
// path after the version installed there failed. Acts only on what install_verified_package kept: `kept_bundle`
// must be named k_kept_previous_name, be a directory (not a link) and this application's bundle,
// in a backup working directory (by its name) that lies in the bundle's folder, belongs to
// root and that no one else may write; the bundle path must be absolute, this application's
// bundle and a directory, in a folder that only root may change (as for an installation). Then
// the kept bundle and the installed one trade places (swap_into_place), the bundle's
// modification time is set to now, its folder synced, and the working directory, holding the
// failed version now, removed without following links.
Result<void> restore_previous_bundle(const std::filesystem::path& kept_bundle, const InstallTarget& target,
                                     const InstallFileOps& file_ops = default_install_file_ops());

// The removal mode's work, in the installed executable, once the version installed at the
// target's bundle path has come up: removes `kept` (<bundle folder>/<keep name>), the working
// directory in which install_verified_package kept the previous bundle. It runs as root without
// a prompt, so it acts on nothing else: `kept` must be named as a backup working directory, lie
// in the bundle's folder (which only root may change, as for an installation), be a directory
// (not a link) of root's that no one else may write, hold a record that it was kept from this
// bundle path and nothing but that record and the kept bundle, and no process may hold its lock
// (the watching user's lock is given up before this runs). The removal follows no link.
Result<void> remove_previous_bundle(const std::filesystem::path& kept, const InstallTarget& target);

}  // namespace zenak
