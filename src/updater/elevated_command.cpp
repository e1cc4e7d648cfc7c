#include "updater/elevated_command.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "support/system_error.h"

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

std::vector<std::string> pkexec_argv(std::string_view shell_command) {
    return {"pkexec", "/bin/sh", "-c", std::string(shell_command)};
}

Result<void> run_with_pkexec(std::string_view shell_command) {
    std::vector<std::string> argv = pkexec_argv(shell_command);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) return system_error("pkexec", rc);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return system_error("pkexec", errno);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return Error("pkexec: the command did not succeed (status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
    return success();
}

}  // namespace zenak
