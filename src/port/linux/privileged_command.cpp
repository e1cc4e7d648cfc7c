#include "port/privileged_command.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "port/spawn.h"
#include "support/system_error.h"

namespace zenak::port {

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
    // A refusal ends pkexec before it reads everything; its status tells, not this write.
    if (command.write_input) command.write_input(sockets[0]);
    close(sockets[0]);
    auto ended = wait_for_process(*started);
    if (!ended.ok()) return Error("pkexec: " + ended.error().text());
    if (!ended->succeeded()) {
        return Error("pkexec: the command did not succeed (status " + std::to_string(ended->status) + ")");
    }
    return success();
}

}  // namespace zenak::port
