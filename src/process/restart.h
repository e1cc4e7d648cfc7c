// Restarting the application: which program to start, and starting it with this process's
// arguments once the exit clean-up has run.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/result.h"

namespace zenak {

// The exit code with which a restart asks the event loop to exit: the largest signed 32-bit
// integer.
inline constexpr int k_restart_exit_code = 2147483647;

// The program a restart starts, given the starting executable path. Inside a bundle
// (…/Contents/MacOS/<exe>) the bundle's own declaration wins: the CFBundleExecutable string of
// Contents/Info.plist, inside the MacOS directory, since an installed update may have renamed
// the executable. The flat layout (<bundle>/<exe> with <bundle>/Info.plist) is read the same way.
// Otherwise, or when the property list or its entry is missing or unusable (not a string, or
// not a plain file name: empty, or with "/" or ".."), the executable itself.
std::filesystem::path restart_program_for(const std::filesystem::path& executable);

// Starts `program` as a new process with `arguments` after the program path, inheriting the
// environment, the working directory and the standard streams; does not wait for it.
Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Keeps this process's command-line arguments, the program path excluded, for a restart: call
// it from main() with main's own argc and argv, before anything can change them. Any thread.
void record_process_arguments(int argc, const char* const* argv);

// The arguments record_process_arguments kept; none when it was not called.
std::vector<std::string> current_process_arguments();

// How the process ends. `skip` for when a worker thread may still be running: nothing is torn
// down under it (no static destructors, no exit handlers); the standard streams are flushed.
enum class Teardown { run, skip };

// Ends the process with `code`.
[[noreturn]] void end_process(int code, Teardown teardown);

// Starts the program of restart_program_for(executable) with `arguments` (nothing when the
// executable path is an error), then ends this process with status 0 whatever happened.
// `started`, if given, runs once the new process runs (not when it could not be started),
// before this one ends. Call it after the exit clean-up.
[[noreturn]] void restart_process(const Result<std::filesystem::path>& executable,
                                  const std::vector<std::string>& arguments, Teardown teardown = Teardown::run,
                                  const std::function<void()>& started = {});

}  // namespace zenak
