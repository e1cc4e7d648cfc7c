#include "port/spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/system_error.h"

extern char** environ;

namespace zenak::port {

Result<pid_t> spawn_process(const SpawnRequest& request) {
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
    if (request.standard_input >= 0) rc = posix_spawn_file_actions_adddup2(&actions, request.standard_input, STDIN_FILENO);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: the program is never looked up through PATH.
    if (rc == 0) rc = posix_spawn(&pid, storage.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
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
