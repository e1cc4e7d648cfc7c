/*
 * Turns the path the program was started through into a canonical one, once per process, and keeps
 * the outcome, an error included, for later calls.
 */
#include "process/starting_executable.h"

#include <sys/stat.h>

#include "port/executable_path.h"
#include "support/system_error.h"

namespace zenak {

namespace fs = std::filesystem;

Result<fs::path> resolve_starting_path(const fs::path& path) {
    // Links are looked for before canonical() resolves them away: /a/b is examined as /a/b, /a,
    // then /.
    for (fs::path current = path;; current = current.parent_path()) {
        struct stat info;
        if (lstat(current.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            return Error("the starting executable's path contains a symbolic link: " + current.string());
        }
        if (!current.has_relative_path()) break;  // the root
    }
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error) return Error(errno_text(error.value()));
    return canonical;
}

Result<fs::path> starting_executable_path() {
    static const Result<fs::path> cached = []() -> Result<fs::path> {
        fs::path path = ZENAK_TRY(port::executable_path_as_started());
        if (path.is_relative()) {
            std::error_code error;
            fs::path cwd = fs::current_path(error);
            if (error) return Error(errno_text(error.value()));
            // Made absolute first, so that the walk also examines the directories above the
            // working directory.
            path = cwd / path;
        }
        return resolve_starting_path(path);
    }();
    return cached;
}

}  // namespace zenak
