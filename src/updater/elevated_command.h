// Running the elevated step of an installation: the installed executable in its install mode,
// which takes the verified package on standard input (elevated_install.h), started with
// administrator rights by port::run_privileged_command (Linux: pkexec, by its absolute path;
// macOS: an AppleScript statement with administrator privileges, the input passed through a
// private named pipe).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "port/privileged_command.h"
#include "support/result.h"
#include "updater/install.h"
#include "updater/version_rule.h"

namespace zenak {

// <executable> --install-update <bundle> <version> [--allow-downgrades] [<keep name>], no
// input yet; the flag only with downgrades allowed.
port::PrivilegedCommand install_mode_command(const std::filesystem::path& executable,
                                             const std::filesystem::path& bundle, std::string_view version,
                                             std::string_view keep_name = {},
                                             Downgrades downgrades = Downgrades::Refused);

// What the install mode is told by its arguments after k_install_mode_flag.
struct InstallModeArguments {
    std::filesystem::path bundle;
    std::string version;
    Downgrades downgrades = Downgrades::Refused;
    std::string keep_name;  // empty: none
};

// Reads the arguments install_mode_command writes after the flag: the bundle, the version, then
// k_allow_downgrades_flag and a keep name, each optional, in this order. Nothing for any other
// form.
std::optional<InstallModeArguments> parse_install_mode_arguments(std::span<const std::string_view> arguments);

// <installed executable> --restore-previous <bundle> <keep name>: the executable at the bundle
// path, the one the system's prompt names for this step, puts back the previous bundle that the
// install mode kept beside it under <keep name>.
port::PrivilegedCommand restore_mode_command(const std::filesystem::path& executable,
                                             const std::filesystem::path& bundle, std::string_view keep_name);

// <installed executable> --remove-previous <bundle> <keep name>: the executable at the bundle
// path removes the previous bundle that the install mode kept beside it under <keep name>.
port::PrivilegedCommand remove_mode_command(const std::filesystem::path& executable,
                                            const std::filesystem::path& bundle, std::string_view keep_name);

// Runs remove_mode_command with administrator rights (port::run_privileged_command; on Linux
// its polkit action asks no authentication of the user at the machine) and waits for it.
Result<void> run_remove_mode(const std::filesystem::path& elevation_program, const std::filesystem::path& executable,
                             const std::filesystem::path& bundle, std::string_view keep_name);

// Runs restore_mode_command with administrator rights (port::run_privileged_command: a second
// prompt) and waits for it. Fails as run_install_mode does.
Result<void> run_restore_mode(const std::filesystem::path& elevation_program, const std::filesystem::path& executable,
                              const std::filesystem::path& bundle, std::string_view keep_name);

// Runs install_mode_command with administrator rights (port::run_privileged_command, through
// `pkexec` on Linux: an absolute path, nothing is looked up through PATH), writes the
// request's package and signature to its standard input, and waits for it. Fails when the
// prompt cannot be started, the authentication is refused or cancelled, or the install mode
// does not end with status 0. `withdraw` (PrivilegedCommand::withdraw): raised as the
// application ends, it withdraws a prompt that is still open.
Result<void> run_install_mode(const std::filesystem::path& pkexec, const std::filesystem::path& executable,
                              const PrivilegedInstall& request,
                              std::shared_ptr<const std::atomic<bool>> withdraw = nullptr);

}  // namespace zenak
