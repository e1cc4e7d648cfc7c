/*
 * Walks the numbered entries of /proc and, for each process but this one, reads the links in its
 * fd directory until one names a path in the folder. Paths are compared as text, so the folder has
 * to be absolute with its links resolved, as the kernel reports them.
 */
#include "port/open_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <string_view>

#include "support/system_error.h"

namespace zenak::port {

namespace {

bool is_below(std::string_view target, std::string_view folder) {
    if (!target.starts_with(folder)) return false;
    // A bare prefix is not enough: /opt/app covers /opt/app/x but not /opt/apple. A folder ending
    // in a slash has matched its separator already.
    return target.size() == folder.size() || target[folder.size()] == '/' || folder.ends_with('/');
}

// Whether one of the process's descriptors names a file below `folder`. A process that ends
// meanwhile, or whose descriptors this user may not read, holds nothing here.
bool holds_file_below(const std::string& process_dir, std::string_view folder) {
    const std::string fd_dir = process_dir + "/fd";
    DIR* descriptors = opendir(fd_dir.c_str());
    if (!descriptors) return false;
    bool found = false;
    char target[4096];
    while (const dirent* entry = readdir(descriptors)) {
        if (entry->d_name[0] == '.') continue;
        const std::string link = fd_dir + "/" + entry->d_name;
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        // readlink cuts a long target without saying so, so one that fills the buffer may be
        // incomplete and is passed over.
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) continue;
        if (is_below(std::string_view(target, static_cast<std::size_t>(length)), folder)) {
            found = true;
            break;
        }
    }
    closedir(descriptors);
    return found;
}

// Empty when the process ended after its descriptors were read.
std::string command_name(const std::string& process_dir) {
    std::ifstream comm(process_dir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

Result<std::vector<FileHolder>> other_processes_using(const std::filesystem::path& folder) {
    DIR* processes = opendir("/proc");
    if (!processes) return system_error("/proc", errno);
    const pid_t self = getpid();
    const std::string wanted = folder.lexically_normal().string();
    std::vector<FileHolder> holders;
    while (const dirent* entry = readdir(processes)) {
        const std::string_view name = entry->d_name;
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name has to be a number: 12 is a process, self is not.
        if (error != std::errc() || end != name.data() + name.size() || pid == self) continue;
        const std::string process_dir = "/proc/" + std::string(name);
        if (holds_file_below(process_dir, wanted)) holders.push_back({pid, command_name(process_dir)});
    }
    closedir(processes);
    return holders;
}

}  // namespace zenak::port
