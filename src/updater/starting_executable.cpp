/*
 * Finds the path the program was started through, refuses it when a component is a symbolic link,
 * and returns its canonical form. The link test has to run first, because canonicalising would
 * remove the links it looks for.
 */
#include "updater/starting_executable.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "support/system_error.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <sys/auxv.h>
#endif

namespace zenak {

namespace fs = std::filesystem;

namespace {

// The path the program was started through, links not yet resolved: /proc/self/exe would
// already have resolved them.
Result<fs::path> started_as() {
#if defined(__APPLE__)
    uint32_t size = 0;
    // With size 0 this call only stores the needed length, terminating null included; the resize
    // below drops what follows the text.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return Error(errno_text(ENOENT));
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    fs::path path = buffer;
#else
    const char* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!name || !*name) return Error(errno_text(ENOENT));
    fs::path path = name;
#endif
    // Joined to the current directory, so the first call must come before the process changes it.
    if (path.is_relative()) {
        std::error_code error;
        fs::path cwd = fs::current_path(error);
        if (error) return Error(errno_text(error.value()));
        path = cwd / path;
    }
    return path;
}

}  // namespace

Result<fs::path> resolve_starting_path(const fs::path& path) {
    // lstat examines the last component alone, so the prefixes are tried in turn: /opt/app/run,
    // /opt/app, /opt, /. A failed lstat is passed over here; canonical reports a missing path.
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
    // Computed once, and an error is kept for the life of the process too.
    static const Result<fs::path> cached = []() -> Result<fs::path> {
        fs::path path = ZENAK_TRY(started_as());
        return resolve_starting_path(path);
    }();
    return cached;
}

}  // namespace zenak
