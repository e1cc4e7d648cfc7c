/*
 * Builds the command lines that start the given executable in its install, restore or remove mode,
 * and runs them with administrator rights. Each run function passes the command from its builder
 * to port::run_privileged_command and returns that result unchanged. Only the install command also
 * carries input, written through a callback. parse_install_mode_arguments is the reading side of
 * install_mode_command, so a change to the order or number of arguments must be made in both.
 */
#include "updater/elevated_command.h"

#include "updater/elevated_install.h"

namespace zenak {

port::PrivilegedCommand install_mode_command(const std::filesystem::path& executable,
                                             const std::filesystem::path& bundle, std::string_view version,
                                             std::string_view keep_name, Downgrades downgrades) {
    port::PrivilegedCommand command{
        executable, {std::string(k_install_mode_flag), bundle.string(), std::string(version)}, {}};
    // The flag has to come before the keep name: the parser looks for it only directly after the
    // version.
    if (downgrades == Downgrades::Allowed) command.arguments.emplace_back(k_allow_downgrades_flag);
    if (!keep_name.empty()) command.arguments.emplace_back(keep_name);
    return command;
}

std::optional<InstallModeArguments> parse_install_mode_arguments(std::span<const std::string_view> arguments) {
    // The mode flag itself is not part of the span, so the bundle and version make two and the
    // optional arguments at most four.
    if (arguments.size() < 2 || arguments.size() > 4) return std::nullopt;
    InstallModeArguments parsed{arguments[0], std::string(arguments[1]), Downgrades::Refused, {}};
    std::span<const std::string_view> rest = arguments.subspan(2);
    // A third argument equal to the flag is taken as the flag, never as a keep name.
    if (!rest.empty() && rest.front() == k_allow_downgrades_flag) {
        parsed.downgrades = Downgrades::Allowed;
        rest = rest.subspan(1);
    }
    // Catches arguments in the wrong order: after bundle and version, "k" followed by the flag
    // leaves two entries and is refused, while "k" alone becomes the keep name.
    if (rest.size() > 1) return std::nullopt;
    if (!rest.empty()) parsed.keep_name = rest.front();
    return parsed;
}

port::PrivilegedCommand restore_mode_command(const std::filesystem::path& executable,
                                             const std::filesystem::path& bundle, std::string_view keep_name) {
    // Unlike in the install command, the keep name is passed even when empty, so the number of
    // arguments is fixed.
    return {executable, {std::string(k_restore_mode_flag), bundle.string(), std::string(keep_name)}, {}};
}

port::PrivilegedCommand remove_mode_command(const std::filesystem::path& executable,
                                            const std::filesystem::path& bundle, std::string_view keep_name) {
    return {executable, {std::string(k_remove_mode_flag), bundle.string(), std::string(keep_name)}, {}};
}

Result<void> run_remove_mode(const std::filesystem::path& elevation_program, const std::filesystem::path& executable,
                             const std::filesystem::path& bundle, std::string_view keep_name) {
    // The elevation program comes first in this function's parameters but last in this call. Both
    // programs are plain paths, so the compiler would not notice them swapped.
    return port::run_privileged_command(remove_mode_command(executable, bundle, keep_name), elevation_program);
}

Result<void> run_restore_mode(const std::filesystem::path& elevation_program, const std::filesystem::path& executable,
                              const std::filesystem::path& bundle, std::string_view keep_name) {
    return port::run_privileged_command(restore_mode_command(executable, bundle, keep_name), elevation_program);
}

Result<void> run_install_mode(const std::filesystem::path& pkexec, const std::filesystem::path& executable,
                              const PrivilegedInstall& request, std::shared_ptr<const std::atomic<bool>> withdraw) {
    port::PrivilegedCommand command =
        install_mode_command(executable, request.bundle_path, request.version, request.keep_name, request.downgrades);
    command.withdraw = std::move(withdraw);
    // A refusal ends the command before it reads everything; its status tells, not this write.
    command.write_input = [&request](int fd) { (void)write_install_input(fd, request.package, request.signature); };
    // The input callback refers to the caller's request instead of copying the package, so request
    // must stay alive and unchanged until this call returns.
    return port::run_privileged_command(command, pkexec);
}

}  // namespace zenak
