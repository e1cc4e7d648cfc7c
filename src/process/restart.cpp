#include "process/restart.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "port/spawn.h"
#include "support/file_name.h"
#include "support/property_list.h"

namespace zenak {

namespace fs = std::filesystem;

fs::path restart_program_for(const fs::path& executable) {
    const fs::path directory = executable.parent_path();
    fs::path plist;
    if (directory.filename() == "MacOS" && directory.parent_path().filename() == "Contents") {
        plist = directory.parent_path() / "Info.plist";
    } else {
        plist = directory / "Info.plist";
    }
    // A name that leaves the executable's directory would start a program outside the bundle.
    auto declared = read_plist_string(plist, "CFBundleExecutable");
    if (!declared || !is_plain_file_name(*declared)) return executable;
    return directory / *declared;
}

Result<void> start_detached(const fs::path& program, const std::vector<std::string>& arguments) {
    auto started = port::spawn_process({program, arguments});
    if (!started.ok()) return started.error();
    return success();
}

namespace {

std::mutex g_arguments_mutex;
std::vector<std::string> g_arguments;  // GUARDED_BY(g_arguments_mutex)

}  // namespace

void record_process_arguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
    std::lock_guard lock(g_arguments_mutex);
    g_arguments = std::move(arguments);
}

std::vector<std::string> current_process_arguments() {
    std::lock_guard lock(g_arguments_mutex);
    return g_arguments;
}

void end_process(int code, Teardown teardown) {
    if (teardown == Teardown::run) std::exit(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

void restart_process(const Result<fs::path>& executable, const std::vector<std::string>& arguments, Teardown teardown,
                     const std::function<void()>& started) {
    // Failures here have nowhere to go: the page's call resolved already, and this program
    // configures no diagnostic log. The process ends with 0 either way.
    if (executable.ok() && start_detached(restart_program_for(executable.value()), arguments).ok() && started) {
        started();
    }
    end_process(0, teardown);
}

}  // namespace zenak
