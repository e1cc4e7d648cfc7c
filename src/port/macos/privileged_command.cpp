#include "port/privileged_command.h"

namespace zenak::port {

// NOT YET IMPLEMENTED: the macOS backend's own task. The administrator prompt on macOS is
// shown by running a statement with administrator privileges on the main thread (an
// AppleScript `do shell script ... with administrator privileges`, see
// applescript_admin_statement and shell_quote in updater/elevated_command.h), which takes a
// command line, not a program with a standard input: the install mode's input then has to
// reach the command another way that only this process can write. Until that exists, every
// elevated installation fails, which the updater reports as "Failed to move the new app into
// place" and leaves the installed bundle untouched.
Result<void> run_privileged_command(const PrivilegedCommand& command, const std::filesystem::path&) {
    return Error("running " + command.program.string() + " with administrator rights is not implemented on macOS yet");
}

}  // namespace zenak::port
