#include "port/privileged_command.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "port/spawn.h"
#include "support/system_error.h"

namespace zenak::port {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds k_wait_step{20};

// Whether pkexec (`pid`) may still be asking for the rights, so that ending it withdraws the
// prompt and nothing else. Once it has started the command as root, the kernel refuses a signal
// from this user (pkexec then has no id of the user's left), so any process but root's may
// signal it at any time. Root itself could end the command halfway: it signals only while the
// process still runs pkexec's own program. (The command can start between that look and the
// signal, within a few instructions of its first one: it has changed nothing then.)
bool may_withdraw(pid_t pid, const fs::path& pkexec) {
    if (geteuid() != 0) return true;
    std::error_code error;
    const fs::path running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return false;
    const fs::path program = fs::canonical(pkexec, error);
    return !error && running == program;
}

// Waits for pkexec to end; ends it instead when `withdraw` is raised while it may still be asking.
Result<ProcessEnd> wait_or_withdraw(pid_t pid, const fs::path& pkexec, const std::atomic<bool>& withdraw,
                                    bool& withdrawn) {
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status)) return ProcessEnd{true, WEXITSTATUS(status)};
            return ProcessEnd{false, -1};
        }
        if (ended < 0 && errno != EINTR) return system_error("pkexec", errno);
        if (!withdrawn && withdraw.load() && may_withdraw(pid, pkexec)) withdrawn = kill(pid, SIGTERM) == 0;
        std::this_thread::sleep_for(k_wait_step);
    }
}

}  // namespace

bool privileged_prompt_needs_main_thread() { return false; }

bool privileged_command_may_run_unprompted() { return true; }

// pkexec asks polkit, which shows its own authentication prompt, then starts the program as
// root with the rest of its arguments.
Result<void> run_privileged_command(const PrivilegedCommand& command, const std::filesystem::path& elevation_program) {
    const std::filesystem::path& pkexec = elevation_program;
    if (!pkexec.is_absolute()) return Error("pkexec: not an absolute path: " + pkexec.string());
    // A socket rather than a pipe: writing to it after the reader has gone is an error, not a
    // SIGPIPE for the whole application.
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return system_error("pkexec", errno);
    SpawnRequest request{pkexec, {command.program.string()}, sockets[1]};
    request.arguments.insert(request.arguments.end(), command.arguments.begin(), command.arguments.end());
    auto started = spawn_process(request);
    close(sockets[1]);
    if (!started.ok()) {
        close(sockets[0]);
        return Error("pkexec: " + started.error().text());
    }
    // The input is written beside the wait: nothing reads it while the prompt shows, and a
    // prompt withdrawn then must not leave this thread blocked in a write. A refusal ends
    // pkexec before it reads everything; its status tells, not this write.
    std::thread writer;
    if (command.write_input) {
        writer = std::thread([&command, fd = sockets[0]] {
            command.write_input(fd);
            close(fd);
        });
    } else {
        close(sockets[0]);
    }
    bool withdrawn = false;
    auto ended = command.withdraw ? wait_or_withdraw(*started, pkexec, *command.withdraw, withdrawn)
                                  : wait_for_process(*started);
    if (writer.joinable()) writer.join();
    if (!ended.ok()) return Error("pkexec: " + ended.error().text());
    if (withdrawn && !ended->succeeded()) return Error("pkexec: the prompt was withdrawn as the application ends");
    if (!ended->succeeded()) {
        return Error("pkexec: the command did not succeed (status " + std::to_string(ended->status) + ")");
    }
    return success();
}

}  // namespace zenak::port
