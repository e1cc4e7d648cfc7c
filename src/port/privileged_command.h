// Running one program with administrator rights after the system's own authentication prompt.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/result.h"

namespace zenak::port {

struct PrivilegedCommand {
    // An absolute path: nothing is looked up through PATH.
    std::filesystem::path program;
    // What follows the program's path, handed over as they are (no shell reads them).
    std::vector<std::string> arguments;
    // Writes the command's standard input to the descriptor it is given, then returns; the
    // runner closes it afterwards. Only the process that starts the command can write there, so
    // it carries what must not pass through a file the user could change meanwhile. A write
    // after the command has gone fails (it is no signal for this process). Empty: no input.
    std::function<void(int fd)> write_input;
    // Raised when the application ends. While the system still asks for the rights (the command
    // has not started), the prompt is withdrawn and the run fails; a command that has started
    // runs to its end, and the run waits for it. Null: never withdrawn.
    std::shared_ptr<const std::atomic<bool>> withdraw = {};
};

// Whether this system's prompt must be shown from the main thread (macOS: the prompt is part of
// the application's own interface). Elsewhere it runs on any thread and the window stays live
// while it shows.
bool privileged_prompt_needs_main_thread();

// Whether a step its system policy allows without authentication runs without a prompt
// (Linux: a polkit action whose allow_active is yes). Where every privileged command shows
// the prompt (macOS), a step that is only a clean-up is better left to a later installation.
bool privileged_command_may_run_unprompted();

// Where the system asks for the rights through a program of its own (Linux: pkexec, by its
// absolute path, with a polkit action naming `command.program`), `elevation_program` is that
// program; a system that prompts through an interface of its own ignores it.
//
// Blocks until the command has ended, including while the prompt is shown; the caller decides
// the thread (privileged_prompt_needs_main_thread says which it may be). Fails when the prompt cannot be shown or
// started, the user refuses or cancels it, or the command does not end with status 0; the
// error's text is a diagnostic, never shown to the user.
Result<void> run_privileged_command(const PrivilegedCommand& command, const std::filesystem::path& elevation_program);

}  // namespace zenak::port
