#include "port/privileged_command.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "port/macos/apple_sdk.h"
#include "support/shell_command.h"
#include "support/system_error.h"

namespace zenak::port {

// macOS shows its administrator prompt for an AppleScript `do shell script ... with
// administrator privileges` statement, run through OSAKit (on the main thread, where the
// updater runs its elevated step: privileged_prompt_needs_main_thread). That takes a command
// line, not a program with a standard input, so:
// - the command line is built by shell_command_line(): every word quoted, so no path or
//   argument can change what runs;
// - the input reaches the command through a named pipe in a fresh directory that only this
//   user can enter (mode 0700): the shell opens it as the command's standard input, and this
//   process passes the input on to it from threads of its own while the statement runs.
//   Nothing is stored in a file that someone could change before the command reads it; the
//   command itself checks what it reads (the install mode verifies the package's signature
//   again).
// `elevation_program` is not used: the system prompts through its own interface.

namespace {

struct PrivateDirectory {
    std::filesystem::path path;
    ~PrivateDirectory() {
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Opens the pipe's writing end once the command has opened its reading end, then passes on
// what arrives on `from` (the input's socket) until it ends or the command stops reading.
// Gives up, writing nothing, when `stop` is set first (the command never started). Closes
// `from` in every case, so that the input's writer is never left waiting.
void relay_when_read(const std::filesystem::path& pipe, int from, const std::atomic<bool>& stop) {
    int fd = -1;
    while (!stop.load()) {
        // Without a reader, a non-blocking open for writing fails with ENXIO at once.
        fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd >= 0) {
        // Writes block again; one after the command has gone fails instead of raising SIGPIPE.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        fcntl(fd, F_SETNOSIGPIPE, 1);
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(from, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            ssize_t done = 0;
            while (done < got) {
                const ssize_t put = write(fd, buffer + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR) continue;
                if (put <= 0) break;
                done += put;
            }
            if (done < got) break;
        }
        close(fd);
    }
    close(from);
}

// A connected pair of stream sockets, close-on-exec, that never raise SIGPIPE.
bool open_socket_pair(int sockets[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return false;
    const int on = 1;
    for (int i = 0; i < 2; ++i) {
        fcntl(sockets[i], F_SETFD, FD_CLOEXEC);
        setsockopt(sockets[i], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    }
    return true;
}

// The statement's error as text: OSAKit's message and number.
std::string script_error_text(NSDictionary* error) {
    if (!error) return "unknown error";
    id message = [error objectForKey:OSAScriptErrorMessageKey];
    id number = [error objectForKey:OSAScriptErrorNumberKey];
    std::string text = [message isKindOfClass:[NSString class]] ? std::string([message UTF8String]) : "failed";
    if ([number isKindOfClass:[NSNumber class]]) text += " (" + std::to_string([number longValue]) + ")";
    return text;
}

Result<void> run_statement(const std::string& statement) {
    @autoreleasepool {
        OSALanguage* language = [OSALanguage languageForName:@"AppleScript"];
        if (!language) return Error("AppleScript is not available");
        OSALanguageInstance* instance = [OSALanguageInstance languageInstanceWithLanguage:language];
        NSString* source = [NSString stringWithUTF8String:statement.c_str()];
        if (!source) return Error("the statement is not UTF-8");
        OSAScript* script = [[[OSAScript alloc] initWithSource:source
                                                       fromURL:nil
                                              languageInstance:instance
                                           usingStorageOptions:OSANull] autorelease];
        NSDictionary* error = nil;
        if (![script compileAndReturnError:&error])
            return Error("the statement does not compile: " + script_error_text(error));
        // Shows the administrator prompt and blocks until the command has ended. A refused or
        // cancelled prompt, and a command that ends with another status than 0, are errors.
        error = nil;
        if (![script executeAndReturnError:&error]) return Error(script_error_text(error));
        return success();
    }
}

}  // namespace

// OSAKit shows the prompt from the thread that runs the statement, which must be the main one.
bool privileged_prompt_needs_main_thread() { return true; }

bool privileged_command_may_run_unprompted() { return false; }

// `command.withdraw` is not watched: the prompt runs on the main thread, where no exit can begin
// while it shows.
Result<void> run_privileged_command(const PrivilegedCommand& command, const std::filesystem::path&) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zenak-elevated.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return system_error("administrator prompt", errno);
    PrivateDirectory directory{pattern};
    const std::filesystem::path pipe = directory.path / "input";
    if (mkfifo(pipe.c_str(), 0600) != 0) return system_error("administrator prompt", errno);
    auto line = shell_command_line(command.program, command.arguments, pipe);
    if (!line.ok()) return Error("administrator prompt: " + line.error().text());

    // The input's writer gets a socket, as on every system (a reader that has gone is an
    // error, no signal); a relay passes it on to the pipe once the command reads there.
    int sockets[2];
    if (!open_socket_pair(sockets)) return system_error("administrator prompt", errno);
    std::atomic<bool> stop{false};
    std::thread relay([&] { relay_when_read(pipe, sockets[1], stop); });
    std::thread input([&] {
        if (command.write_input) command.write_input(sockets[0]);
        close(sockets[0]);
    });
    Result<void> ran = run_statement(applescript_admin_statement(*line));
    stop.store(true);
    relay.join();
    input.join();
    if (!ran.ok()) return Error("administrator prompt: " + ran.error().text());
    return success();
}

}  // namespace zenak::port
