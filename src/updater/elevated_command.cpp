#include "updater/elevated_command.h"

#include "updater/elevated_install.h"

namespace zenak {

std::string replace_bundle_command(const std::filesystem::path& bundle, const std::filesystem::path& extracted) {
    return "rm -rf " + shell_quote(bundle.string()) + " && mv -f " + shell_quote(extracted.string()) + " " +
           shell_quote(bundle.string());
}

port::PrivilegedCommand install_mode_command(const std::filesystem::path& executable,
                                             const std::filesystem::path& bundle, std::string_view version) {
    return {executable, {std::string(k_install_mode_flag), bundle.string(), std::string(version)}, {}};
}

Result<void> run_install_mode(const std::filesystem::path& pkexec, const std::filesystem::path& executable,
                              const PrivilegedInstall& request) {
    port::PrivilegedCommand command = install_mode_command(executable, request.bundle_path, request.version);
    // A refusal ends the command before it reads everything; its status tells, not this write.
    command.write_input = [&request](int fd) { (void)write_install_input(fd, request.package, request.signature); };
    return port::run_privileged_command(command, pkexec);
}

}  // namespace zenak
