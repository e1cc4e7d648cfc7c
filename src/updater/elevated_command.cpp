#include "updater/elevated_command.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/system_error.h"
#include "updater/elevated_install.h"

extern char** environ;

namespace zenak {

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

std::string replace_bundle_command(const std::filesystem::path& bundle, const std::filesystem::path& extracted) {
    return "rm -rf " + shell_quote(bundle.string()) + " && mv -f " + shell_quote(extracted.string()) + " " +
           shell_quote(bundle.string());
}

std::string applescript_admin_statement(std::string_view shell_command) {
    std::string literal;
    for (char c : shell_command) {
        if (c == '\\' || c == '"') literal += '\\';
        literal += c;
    }
    return "do shell script \"" + literal + "\" with administrator privileges";
}

std::vector<std::string> install_mode_argv(const std::filesystem::path& pkexec, const std::filesystem::path& executable,
                                           const std::filesystem::path& bundle, std::string_view version) {
    return {pkexec.string(), executable.string(), std::string(k_install_mode_flag), bundle.string(),
            std::string(version)};
}

Result<void> run_install_mode(const std::filesystem::path& pkexec, const std::filesystem::path& executable,
                              const PrivilegedInstall& request) {
    if (!pkexec.is_absolute()) return Error("pkexec: not an absolute path: " + pkexec.string());
    // A socket rather than a pipe: writing to it after the reader has gone is an error, not a
    // SIGPIPE for the whole application.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return system_error("pkexec", errno);
    std::vector<std::string> argv = install_mode_argv(pkexec, executable, request.bundle_path, request.version);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(sockets[1]);
    if (rc != 0) {
        close(sockets[0]);
        return system_error("pkexec", rc);
    }
    // A refusal ends pkexec before it reads everything; its status tells, not this write.
    (void)write_install_input(sockets[0], request.package, request.signature);
    close(sockets[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return system_error("pkexec", errno);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Error("pkexec: the installation did not succeed (status " +
                     std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
    return success();
}

}  // namespace zenak
