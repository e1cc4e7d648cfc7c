/*
 * Goes from process ids to each process's descriptors to the path behind each file descriptor, and
 * compares that path with the folder as text. Both lists take two calls, one for the size and one
 * to fill a buffer with spare room, since they can grow in between. Failing to list the processes
 * fails the whole call, while a process or descriptor that cannot be read is skipped.
 */
#include "port/open_files.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "port/macos/apple_sdk.h"
#include "support/system_error.h"

namespace zenak::port {

namespace {

bool is_below(std::string_view target, std::string_view folder) {
    if (!target.starts_with(folder)) return false;
    // The match must end at a path component: "/a/b" covers "/a/b/c" but not "/a/bc".
    return target.size() == folder.size() || target[folder.size()] == '/' || folder.ends_with('/');
}

// Whether one of the process's vnode descriptors names a file below `folder`. A process that
// ends meanwhile, or that this user may not inspect, holds nothing here.
bool holds_file_below(pid_t pid, std::string_view folder) {
    const int size = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, nullptr, 0);
    if (size <= 0) return false;
    // proc_pidinfo answers in bytes, hence the division.
    std::vector<proc_fdinfo> descriptors(static_cast<std::size_t>(size) / sizeof(proc_fdinfo) + 16);
    const int filled = proc_pidinfo(pid, PROC_PIDLISTFDS, 0, descriptors.data(),
                                    static_cast<int>(descriptors.size() * sizeof(proc_fdinfo)));
    if (filled <= 0) return false;
    // Drops the unfilled spare entries, whose zeros would otherwise be read as descriptors.
    descriptors.resize(static_cast<std::size_t>(filled) / sizeof(proc_fdinfo));
    for (const proc_fdinfo& descriptor : descriptors) {
        if (descriptor.proc_fdtype != PROX_FDTYPE_VNODE) continue;
        vnode_fdinfowithpath info;
        // Anything but a full structure, as when the descriptor was closed meanwhile, leaves
        // `info` unusable.
        if (proc_pidfdinfo(pid, descriptor.proc_fd, PROC_PIDFDVNODEPATHINFO, &info, sizeof info) != sizeof info) {
            continue;
        }
        if (is_below(info.pvip.vip_path, folder)) return true;
    }
    return false;
}

}  // namespace

Result<std::vector<FileHolder>> other_processes_using(const std::filesystem::path& folder) {
    const int count = proc_listallpids(nullptr, 0);
    if (count <= 0) return system_error("proc_listallpids", errno);
    std::vector<pid_t> pids(static_cast<std::size_t>(count) + 64);
    // Takes the buffer's size in bytes but returns a count of ids.
    const int listed = proc_listallpids(pids.data(), static_cast<int>(pids.size() * sizeof(pid_t)));
    if (listed <= 0) return system_error("proc_listallpids", errno);
    pids.resize(static_cast<std::size_t>(listed));
    const pid_t self = getpid();
    const std::string wanted = folder.lexically_normal().string();
    std::vector<FileHolder> holders;
    for (const pid_t pid : pids) {
        if (pid <= 0 || pid == self || !holds_file_below(pid, wanted)) continue;
        // Zeroed, so a failed proc_name leaves an empty name.
        char name[2 * MAXCOMLEN + 1] = {};
        (void)proc_name(pid, name, sizeof name);
        holders.push_back({pid, name});
    }
    return holders;
}

}  // namespace zenak::port
