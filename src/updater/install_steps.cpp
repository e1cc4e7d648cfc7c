#include "updater/install_steps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/random.h"
#include "support/system_error.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

// Removes the entry `name` of the directory `parent_fd`, with its contents when it is a
// directory (opened without following a link, so a link put in its place is only unlinked).
int remove_entry(int parent_fd, const char* name) {
    if (unlinkat(parent_fd, name, 0) == 0 || errno == ENOENT) return 0;
    if (errno != EISDIR && errno != EPERM) return errno;
    int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        int error = errno;
        close(fd);
        return error;
    }
    int first_error = 0;
    // Names are gathered before any is removed: removing while reading may skip entries.
    for (;;) {
        std::vector<std::string> names;
        errno = 0;
        while (dirent* entry = readdir(dir)) {
            std::string_view entry_name = entry->d_name;
            if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
        }
        if (names.empty()) break;
        bool removed_any = false;
        for (const auto& child : names) {
            int error = remove_entry(dirfd(dir), child.c_str());
            if (error == 0) removed_any = true;
            if (error != 0 && first_error == 0) first_error = error;
        }
        if (!removed_any) break;
        rewinddir(dir);
    }
    closedir(dir);
    if (unlinkat(parent_fd, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first_error == 0) first_error = errno;
    return first_error;
}

}  // namespace

Result<fs::path> make_working_directory(const fs::path& parent, std::string_view prefix, mode_t mode) {
    static constexpr char k_alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto random = ZENAK_TRY(random_bytes(6));
        std::string name(prefix);
        for (std::uint8_t byte : random) name += k_alphabet[byte % (sizeof k_alphabet - 1)];
        fs::path path = parent / name;
        if (mkdir(path.c_str(), mode) == 0) return path;
        if (errno != EEXIST) return Error(errno_text(errno));
    }
    return Error(errno_text(EEXIST));
}

void refresh_modification_time(const fs::path& path) { (void)utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

int remove_tree(const fs::path& path) {
    fs::path parent = path.parent_path();
    if (parent.empty()) parent = ".";
    int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd < 0) return errno;
    int error = remove_entry(parent_fd, path.filename().c_str());
    close(parent_fd);
    return error;
}

}  // namespace zenak
