#include "process/restart.h"

#include <spawn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/file_name.h"
#include "support/property_list.h"
#include "support/system_error.h"

extern char** environ;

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
    std::vector<std::string> argv_storage;
    argv_storage.push_back(program.string());
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return Error(errno_text(rc));
    return success();
}

std::vector<std::string> current_process_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

void end_process(int code, Teardown teardown) {
    if (teardown == Teardown::run) std::exit(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

void restart_process(const Result<fs::path>& executable, const std::vector<std::string>& arguments,
                     Teardown teardown) {
    // Failures here have nowhere to go: the page's call resolved already, and this program
    // configures no diagnostic log. The process ends with 0 either way.
    if (executable.ok()) (void)start_detached(restart_program_for(executable.value()), arguments);
    end_process(0, teardown);
}

}  // namespace zenak
