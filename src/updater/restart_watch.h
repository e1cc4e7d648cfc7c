// Restarting into a freshly installed version while holding on to the previous one.
//
// The restarting process is the watcher: the event loop has ended, its windows are gone and its
// application name is free, but it keeps the previous bundle (locked, in its working
// directory), starts the new version with a pipe it inherits, and waits. The new version
// writes one byte on the pipe once its window has loaded a page; if it then keeps running for
// k_confirm_after, the previous bundle is removed and the watcher ends. A restart the new
// version's page asks for is reported with a second kind of byte, written once its successor
// runs, and confirms it at once. If it ends before that, cannot be started, or reports nothing
// in time, the watcher swaps the previous bundle back in one step and starts it with the same
// arguments and a notice of what happened. When the swap back fails, the previous bundle stays
// kept and starts from there (start_previous_version), so that the user is never left with
// nothing running.
//
// A watcher in the old process (rather than the new one counting its own failed starts) sees
// also a version that never starts at all, and the swap back needs nothing of the version that
// failed.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "process/restart.h"
#include "support/result.h"
#include "support/thread_annotations.h"
#include "updater/install_steps.h"
#include "updater/rollback.h"

namespace zenak {

// Puts a previous bundle kept by the elevated step back with administrator rights: runs
// `executable` (the installed one, at the bundle path) in its restore mode for `bundle_path` and
// the kept bundle's directory `keep_name` beside it (run_restore_mode), and waits for it.
using PrivilegedRestore = std::function<Result<void>(
    const std::filesystem::path& executable, const std::filesystem::path& bundle_path, const std::string& keep_name)>;

// Removes a previous bundle kept by the elevated step once the new version has come up: runs
// `executable` in its removal mode for `bundle_path` and `keep_name` (run_remove_mode), and
// waits for it.
using PrivilegedRemove = PrivilegedRestore;

// The previous bundle an installation set aside (in `kept`, under k_kept_previous_name).
struct KeptBundle {
    WorkingDirectory kept;
    std::filesystem::path bundle_path;
    std::string identifier;        // the CFBundleIdentifier both bundles declare
    std::string new_version;       // the installed version
    std::string previous_version;  // the running one, which `kept` holds
    // Set when the elevated step kept it (a directory of root's beside the bundle): the swap
    // back needs administrator rights, asked for again. Empty: this user's own.
    PrivilegedRestore restore_with_rights = {};
    // Set when the elevated step kept it and the system may remove it without a prompt. Empty
    // for a bundle kept by root: it stays until a later installation's clean-up.
    PrivilegedRemove remove_with_rights = {};
};

// Where an installation leaves its kept bundle for the restart. A later installation replaces
// an earlier one's (whose bundle is then removed). Thread-safe.
class KeptBundleSlot {
public:
    void put(KeptBundle bundle);
    std::optional<KeptBundle> take();
    bool empty() const;

private:
    mutable Mutex m_mutex;
    std::optional<KeptBundle> m_bundle GUARDED_BY(m_mutex);
};

// Puts the kept previous bundle back at its bundle path in one step (two renames where the
// file system cannot exchange). Only the directory the installation locked, still at its path,
// holding a directory of this user that is the application's bundle, is swapped back. The
// failed version then leaves with the working directory. A bundle kept by root (the directory
// root's) is put back by its restore_with_rights, given the installed executable (the program
// the bundle at the bundle path names at the place of `executable`): the one the system's
// prompt names. The version that failed to come up runs there only as the restore mode.
Result<void> restore_kept_bundle(KeptBundle& bundle, const std::filesystem::path& executable,
                                 const InstallFileOps& file_ops = default_install_file_ops());

// What the watcher does after a verdict to roll back: puts the previous bundle back and starts
// the program its bundle names (restart_program_for of `executable`, the starting executable
// path) with `arguments` and the notice in the environment. When it cannot be put back, nothing
// kept is removed: the working directory stays, the previous bundle in it renamed to
// k_moved_aside_name (which no clean-up takes), and the previous version starts from there; if
// it cannot (or the kept bundle fails the checks above), the version at the bundle path
// starts. A bundle kept by root stays where it is, under its name (only root could rename
// it); its lock ends with this process, so the next elevated installation removes it. Either way the notice says why
// the files were not put back, and where they are. Returns the program started, or why the last one tried did not
// start.
Result<std::filesystem::path> start_previous_version(KeptBundle& bundle, const WatchVerdict& verdict,
                                                     const std::filesystem::path& executable,
                                                     const std::vector<std::string>& arguments,
                                                     const InstallFileOps& file_ops = default_install_file_ops());

// Starts `program` with `arguments` like start_detached, and with the write end of a pipe
// inherited as k_start_report_fd, the number k_start_report_fd_variable names. Returns the
// child's id and the read end, or the error number of a start that failed.
struct WatchedChild {
    pid_t pid = -1;
    int report_fd = -1;
};
Result<WatchedChild> start_watched(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   int& start_error);

// Lets go of the kept bundle once the new version is confirmed: this user's own goes with its
// working directory; root's is unlocked first (the removal mode refuses a directory someone
// holds) and then removed with remove_with_rights, run for the installed `executable`. A
// failure leaves root's copy for a later installation's clean-up.
Result<void> let_go_of_kept_bundle(KeptBundle& bundle, const std::filesystem::path& executable);

// Waits for the child's reports and its end until watch_verdict decides, and returns that
// verdict; closes the child's report descriptor. The child is not ended or reaped beyond what
// the decision needed.
WatchVerdict watch_successor(const WatchedChild& child);

// The restart after an installation, from the final hook once the exit clean-up has run:
// starts the new version, watches it as described above, and ends this process with 0.
// `started` (StartReport::restarted of this process) runs once the new version runs, before
// the watch.
[[noreturn]] void restart_and_watch(KeptBundle bundle, const Result<std::filesystem::path>& executable,
                                    const std::vector<std::string>& arguments, Teardown teardown,
                                    const std::function<void()>& started = {});

// The new version's half: reads and removes k_start_report_fd_variable from the environment,
// once, early in main (before any thread starts), and keeps the descriptor from every child
// the process starts. page_loaded() writes its report once; later calls do nothing.
// restarted() tells the watcher that this process has started its own successor at the page's
// request, which confirms this version (watch_verdict): call it only once that successor runs,
// and before this process ends. It closes the descriptor; nothing is written after it.
class StartReport {
public:
    static StartReport from_environment();
    void page_loaded();
    void restarted();

private:
    void write_byte(char byte);
    int m_fd = -1;
    bool m_loaded = false;
};

// The notice a restored version was started with, read and removed from the environment once.
std::optional<RollbackNotice> rollback_notice_from_environment();

}  // namespace zenak
