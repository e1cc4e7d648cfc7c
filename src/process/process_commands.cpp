/*
 * Builds the commands that end or replace the process, and the step that follows the event loop.
 * Each command first tries to post its exit code through request_exit; failing that, it runs the
 * clean-up and ends the process itself. On the posted road the shared mark outlives the loop, and
 * end_process_after_exit reads it to choose between restart and exit.
 */
#include "process/process_commands.h"

#include <cstdlib>

#include "bridge/arguments.h"
#include "process/restart.h"
#include "process/starting_executable.h"

namespace zenak {

namespace {

void restart_default(Teardown teardown = Teardown::run, const std::function<void()>& started = {}) {
    restart_process(starting_executable_path(), current_process_arguments(), teardown, started);
}

}  // namespace

std::shared_ptr<const CommandGroup> make_process_group(ProcessControl control, std::shared_ptr<RestartMark> mark) {
    if (!control.restart_now) {
        // Captures a copy of `restarted`, because `control` is moved from below.
        control.restart_now = [restarted = control.restarted] { restart_default(Teardown::run, restarted); };
    }
    if (!control.exit_now) control.exit_now = [](int code) { std::exit(code); };
    auto shared = std::make_shared<const ProcessControl>(std::move(control));

    std::vector<CommandSpec> commands;
    commands.push_back(command("restart", Execution::sync, [shared, mark](CommandContext&) -> CommandResult {
        // Set before the request is posted: the loop may end right after, and a late mark would
        // turn the restart into a plain exit.
        mark->set();
        if (!shared->request_exit || !shared->request_exit(k_restart_exit_code)) {
            if (shared->exit_cleanup) shared->exit_cleanup();
            shared->restart_now();
        }
        return InvokeReply::json(nullptr);
    }));
    commands.push_back(command(
        "exit", Execution::sync,
        [shared](CommandContext&, std::int32_t code) -> CommandResult {
            if (!shared->request_exit || !shared->request_exit(code)) {
                if (shared->exit_cleanup) shared->exit_cleanup();
                shared->exit_now(code);
            }
            return InvokeReply::json(nullptr);
        },
        Required<std::int32_t>{"code"}));
    return std::make_shared<CommandGroup>("process", std::move(commands));
}

void end_process_after_exit(const RestartMark& mark, int code, Teardown teardown,
                            const std::function<void()>& started) {
    // Does not return when the mark is set, so `code` (2147483647 after a posted restart) never
    // becomes the status.
    if (mark.is_set()) restart_default(teardown, started);
    end_process(code, teardown);
}

}  // namespace zenak
