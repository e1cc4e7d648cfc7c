#include "port/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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

// Close-on-exec copies of the descriptors the child receives, closed once it has started.
// Each is numbered above every destination, so that no dup2 of the child's file actions reads
// a descriptor an earlier one has replaced (the inherited source at 0 while standard input is
// given, standard input at the inherited target), and none is duplicated onto itself: a dup2
// from a descriptor to its own number leaves close-on-exec set on some systems.
class SourceCopies {
public:
    SourceCopies() = default;
    SourceCopies(const SourceCopies&) = delete;
    SourceCopies& operator=(const SourceCopies&) = delete;
    ~SourceCopies() {
        for (int fd : m_fds) close(fd);
    }
    // A copy of `fd` numbered `above` or higher, or -1 with errno.
    int copy(int fd, int above) {
        int copied = fcntl(fd, F_DUPFD_CLOEXEC, above);
        if (copied >= 0) m_fds.push_back(copied);
        return copied;
    }

private:
    std::vector<int> m_fds;
};

// Adds the child's dup2 actions for standard input and the inherited descriptor. 0 or an error
// number.
int add_descriptor_actions(posix_spawn_file_actions_t& actions, const SpawnRequest& request, SourceCopies& copies) {
    const InheritedDescriptor& inherited = request.inherited;
    if (inherited.source >= 0 && (inherited.target <= STDERR_FILENO || inherited.target == INT_MAX)) return EINVAL;
    const int above = std::max(inherited.source >= 0 ? inherited.target : STDERR_FILENO, STDERR_FILENO) + 1;
    if (request.standard_input >= 0) {
        int source = copies.copy(request.standard_input, above);
        if (source < 0) return errno;
        if (int rc = posix_spawn_file_actions_adddup2(&actions, source, STDIN_FILENO); rc != 0) return rc;
    }
    if (inherited.source >= 0) {
        int source = copies.copy(inherited.source, above);
        if (source < 0) return errno;
        if (int rc = posix_spawn_file_actions_adddup2(&actions, source, inherited.target); rc != 0) return rc;
    }
    return 0;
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
    SourceCopies copies;
    int rc = add_descriptor_actions(actions, request, copies);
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
