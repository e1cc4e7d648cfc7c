#include "port/privileged_command.h"

#include <fcntl.h>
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
// administrator privileges` statement, run through OSAKit (on the main thread: the updater
// runs its elevated step there). That takes a command line, not a program with a standard
// input, so:
// - the command line is built by shell_command_line(): every word quoted, so no path or
//   argument can change what runs;
// - the input reaches the command through a named pipe in a fresh directory that only this
//   user can enter (mode 0700): the shell opens it as the command's standard input, and this
//   process writes it from a thread of its own while the statement runs. Nothing is stored in
//   a file that someone could change before the command reads it; the command itself checks
//   what it reads (the install mode verifies the package's signature again).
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

// Opens the pipe's writing end once the command has opened its reading end, then writes the
// input. Gives up, writing nothing, when `stop` is set first (the command never started).
void write_when_read(const std::filesystem::path& pipe, const PrivilegedCommand& command,
                     const std::atomic<bool>& stop) {
    int fd = -1;
    while (!stop.load()) {
        // Without a reader, a non-blocking open for writing fails with ENXIO at once.
        fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return;
    // Writes block again; one after the command has gone fails instead of raising SIGPIPE.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fcntl(fd, F_SETNOSIGPIPE, 1);
    if (command.write_input) command.write_input(fd);
    close(fd);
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

Result<void> run_privileged_command(const PrivilegedCommand& command, const std::filesystem::path&) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zenak-elevated.XXXXXX").string();
    if (!mkdtemp(pattern.data())) return system_error("administrator prompt", errno);
    PrivateDirectory directory{pattern};
    const std::filesystem::path pipe = directory.path / "input";
    if (mkfifo(pipe.c_str(), 0600) != 0) return system_error("administrator prompt", errno);
    auto line = shell_command_line(command.program, command.arguments, pipe);
    if (!line.ok()) return Error("administrator prompt: " + line.error().text());

    std::atomic<bool> stop{false};
    std::thread writer([&] { write_when_read(pipe, command, stop); });
    Result<void> ran = run_statement(applescript_admin_statement(*line));
    stop.store(true);
    writer.join();
    if (!ran.ok()) return Error("administrator prompt: " + ran.error().text());
    return success();
}

}  // namespace zenak::port
