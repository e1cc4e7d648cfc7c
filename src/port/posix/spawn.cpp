#include "port/spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "support/system_error.h"

extern char** environ;

namespace zenak::port {

namespace {

// This process's environment with `overrides` set, each replacing a variable of the same name.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](const auto& o) {
            return variable.size() > o.first.size() && variable.starts_with(o.first) && variable[o.first.size()] == '=';
        });
        if (!replaced) out.emplace_back(variable);
    }
    for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

Result<pid_t> spawn_process(const SpawnRequest& request, int* start_error) {
    std::vector<std::string> storage;
    storage.reserve(request.arguments.size() + 1);
    storage.push_back(request.program.string());
    storage.insert(storage.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) return Error(errno_text(rc));
    int rc = 0;
    if (request.standard_input >= 0)
        rc = posix_spawn_file_actions_adddup2(&actions, request.standard_input, STDIN_FILENO);
    // A dup2 onto itself clears close-on-exec in the child only.
    if (rc == 0 && request.inherited >= 0)
        rc = posix_spawn_file_actions_adddup2(&actions, request.inherited, request.inherited);
    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (!request.environment.empty()) {
        environment = environment_with(request.environment);
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the program is never looked up through PATH.
    if (rc == 0) {
        rc = posix_spawn(&pid, storage.front().c_str(), &actions, nullptr, argv.data(),
                         envp.empty() ? environ : envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    if (start_error) *start_error = rc;
    if (rc != 0) return Error(errno_text(rc));
    return pid;
}

Result<ProcessEnd> wait_for_process(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Error(errno_text(errno));
    }
    if (WIFEXITED(status)) return ProcessEnd{true, WEXITSTATUS(status)};
    return ProcessEnd{false, -1};
}

}  // namespace zenak::port
