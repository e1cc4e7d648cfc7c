#include "updater/restart_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "port/pipe.h"
#include "port/sigpipe_free_write.h"
#include "port/spawn.h"
#include "support/system_error.h"
#include "updater/install.h"

namespace zenak {

namespace fs = std::filesystem;

namespace {

// What a successor writes on the report pipe: its page loaded; it started its own successor.
constexpr char k_loaded_byte = 'R';
constexpr char k_restarted_byte = 'S';
constexpr std::chrono::milliseconds k_poll_step{100};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Starts `program` with the notice in its environment: the program, or why it did not start.
Result<fs::path> start_restored(const fs::path& program, const std::vector<std::string>& arguments,
                                const RollbackNotice& notice) {
    ZENAK_TRY(port::spawn_process(
        {program, arguments, -1, {}, {{std::string(k_rollback_notice_variable), encode_rollback_notice(notice)}}}));
    return program;
}

// Reads what the successor wrote so far into `seen`, waiting at most `timeout`. False once the
// pipe has ended (every write end closed) or failed.
bool read_reports(int fd, std::chrono::milliseconds timeout, std::chrono::steady_clock::time_point started,
                  WatchObservation& seen) {
    pollfd entry{fd, POLLIN, 0};
    int ready = poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char bytes[16];
    ssize_t got = read(fd, bytes, sizeof bytes);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    for (ssize_t i = 0; i < got; ++i) {
        if (bytes[i] == k_loaded_byte && !seen.reported_after) {
            seen.reported_after =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        }
        if (bytes[i] == k_restarted_byte) seen.restarted = true;
    }
    // The end of the pipe says nothing by itself: the process's end is what counts.
    return got > 0;
}

}  // namespace

WatchVerdict watch_successor(const WatchedChild& child) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    WatchObservation seen;
    int report_fd = child.report_fd;
    for (;;) {
        seen.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        const bool ended_before = seen.exit_status || seen.end_signal;
        int status = 0;
        if (!ended_before && waitpid(child.pid, &status, WNOHANG) == child.pid) {
            if (WIFSIGNALED(status))
                seen.end_signal = WTERMSIG(status);
            else
                seen.exit_status = WEXITSTATUS(status);
        }
        const bool ended = seen.exit_status || seen.end_signal;
        // Whatever it wrote before it ended is read before deciding: a successor that
        // restarted reports that and then ends at once.
        if (report_fd >= 0 &&
            !read_reports(report_fd, ended ? std::chrono::milliseconds(0) : k_poll_step, started, seen)) {
            close(report_fd);
            report_fd = -1;
            continue;  // the end may have come with the pipe's: look again before deciding
        }
        WatchVerdict verdict = watch_verdict(seen);
        if (verdict.kind != WatchVerdict::Kind::keep_waiting) {
            if (report_fd >= 0) close(report_fd);
            return verdict;
        }
        if (report_fd < 0) std::this_thread::sleep_for(k_poll_step);
    }
}

void KeptBundleSlot::put(KeptBundle bundle) {
    std::optional<KeptBundle> earlier;
    MutexLock lock(m_mutex);
    earlier.swap(m_bundle);  // removed once the lock is released
    m_bundle = std::move(bundle);
}

std::optional<KeptBundle> KeptBundleSlot::take() {
    MutexLock lock(m_mutex);
    std::optional<KeptBundle> out;
    out.swap(m_bundle);
    return out;
}

bool KeptBundleSlot::empty() const {
    MutexLock lock(m_mutex);
    return !m_bundle;
}

namespace {

// Whether `previous` is the bundle this installation set aside: in the directory it locked,
// still at its path, a directory that is the application's bundle, and this user's (the
// directory root's when root kept it).
Result<void> check_kept(const KeptBundle& bundle, const fs::path& previous) {
    struct stat locked, named, kept;
    if (bundle.kept.fd() < 0 || fstat(bundle.kept.fd(), &locked) != 0 ||
        lstat(bundle.kept.path().c_str(), &named) != 0 || !same_file(locked, named)) {
        return Error("the previous bundle's working directory is no longer where it was put");
    }
    const bool by_root = static_cast<bool>(bundle.restore_with_rights);
    if (lstat(previous.c_str(), &kept) != 0 || !S_ISDIR(kept.st_mode) ||
        (by_root ? locked.st_uid != 0 : kept.st_uid != geteuid()) ||
        !is_application_bundle(previous, bundle.identifier)) {
        return Error("the previous bundle is not in its working directory");
    }
    return success();
}

// The kept version's program: the one its bundle names at the place of `executable` in the
// installed bundle. Empty when `executable` lies outside the bundle.
fs::path kept_program(const KeptBundle& bundle, const fs::path& kept, const fs::path& executable) {
    const fs::path inside = executable.lexically_relative(bundle.bundle_path);
    if (inside.empty() || *inside.begin() == "..") return {};
    return restart_program_for(kept / inside);
}

}  // namespace

Result<void> restore_kept_bundle(KeptBundle& bundle, const fs::path& executable, const InstallFileOps& file_ops) {
    const fs::path previous = bundle.kept.path() / k_kept_previous_name;
    ZENAK_TRY_VOID(check_kept(bundle, previous));
    if (bundle.restore_with_rights) {
        const fs::path inside = executable.lexically_relative(bundle.bundle_path);
        if (inside.empty() || *inside.begin() == "..") return Error("the executable lies outside the bundle");
        auto restored = bundle.restore_with_rights(restart_program_for(executable), bundle.bundle_path,
                                                   bundle.kept.path().filename().string());
        if (!restored.ok())
            return Error("putting it back with administrator rights failed: " + restored.error().text());
        return success();
    }
    const Swap swap = swap_into_place(previous, bundle.bundle_path, bundle.kept.path() / "failed_app", file_ops);
    if (swap.error != 0) return Error(errno_text(swap.error));
    refresh_modification_time(bundle.bundle_path);
    (void)sync_directory(bundle.bundle_path.parent_path());
    return success();
}

Result<void> let_go_of_kept_bundle(KeptBundle& bundle, const fs::path& executable) {
    const fs::path kept = bundle.kept.path();
    // Gives up the lock (and removes this user's own directory).
    bundle.kept = {};
    if (!bundle.remove_with_rights || kept.empty()) return success();
    auto removed =
        bundle.remove_with_rights(restart_program_for(executable), bundle.bundle_path, kept.filename().string());
    if (!removed.ok()) {
        return Error("the previous version stays kept at " + kept.string() +
                     ": removing it with administrator rights failed: " + removed.error().text());
    }
    return success();
}

Result<fs::path> start_previous_version(KeptBundle& bundle, const WatchVerdict& verdict, const fs::path& executable,
                                        const std::vector<std::string>& arguments, const InstallFileOps& file_ops) {
    RollbackNotice notice{verdict.reason, verdict.code, bundle.new_version, bundle.previous_version};
    auto restored = restore_kept_bundle(bundle, executable, file_ops);
    if (restored.ok()) {
        bundle.kept = {};  // now holds the version that failed
        return start_restored(restart_program_for(executable), arguments, notice);
    }
    // Nothing kept is removed now: the working directory stays, and its bundle takes the name
    // that no clean-up of a later installation removes.
    bundle.kept.keep();
    notice.not_restored = restored.error().text();
    const fs::path previous = bundle.kept.path() / k_kept_previous_name;
    if (check_kept(bundle, previous).ok()) {
        fs::path kept = bundle.kept.path() / k_moved_aside_name;
        if (bundle.restore_with_rights || file_ops.rename(previous, kept) != 0) kept = previous;
        notice.kept_at = kept.string();
        // The previous version runs from there when it can (not from a folder mounted noexec).
        if (const fs::path program = kept_program(bundle, kept, executable); !program.empty()) {
            auto started = start_restored(program, arguments, notice);
            if (started.ok()) return started;
        }
    }
    // Else the version at the bundle path, the one that failed: it may come up on a second try,
    // and its page learns the same.
    return start_restored(restart_program_for(executable), arguments, notice);
}

Result<WatchedChild> start_watched(const fs::path& program, const std::vector<std::string>& arguments,
                                   int& start_error) {
    start_error = 0;
    int fds[2];
    if (int error = port::open_cloexec_pipe(fds); error != 0) return Error(errno_text(error));
    auto pid = port::spawn_process({program,
                                    arguments,
                                    -1,
                                    {fds[1], k_start_report_fd},
                                    {{std::string(k_start_report_fd_variable), std::to_string(k_start_report_fd)}}},
                                   &start_error);
    close(fds[1]);
    if (!pid.ok()) {
        close(fds[0]);
        return pid.error();
    }
    return WatchedChild{*pid, fds[0]};
}

void restart_and_watch(KeptBundle bundle, const Result<fs::path>& executable, const std::vector<std::string>& arguments,
                       Teardown teardown, const std::function<void()>& started) {
    if (!executable.ok()) {
        bundle.kept = {};  // nothing starts, so the new version stays and the previous goes
        end_process(0, teardown);
    }
    // The restored bundle may name another executable than the new one: each is read from
    // the bundle in place at the time.
    const fs::path& path = executable.value();
    int start_error = 0;
    auto child = start_watched(restart_program_for(path), arguments, start_error);
    if (!child.ok() && start_error == 0) {
        // No pipe to watch through: a plain restart, as without a kept bundle.
        bundle.kept = {};
        restart_process(executable, arguments, teardown, started);
    }
    // This process's own watcher, if any, is done once the successor runs; this one watches now.
    if (child.ok() && started) started();
    WatchObservation failed_start;
    failed_start.start_error = start_error;
    const WatchVerdict verdict = child.ok() ? watch_successor(*child) : watch_verdict(failed_start);
    if (verdict.kind == WatchVerdict::Kind::confirmed) {
        if (auto let_go = let_go_of_kept_bundle(bundle, path); !let_go.ok()) {
            std::fprintf(stderr, "zenak-terminal: %s\n", let_go.error().text().c_str());
        }
        end_process(0, teardown);
    }
    if (child.ok() && verdict.reason == RollbackReason::no_report) {
        // It runs but never came up: it goes before the previous version returns.
        (void)kill(child->pid, SIGKILL);
        (void)waitpid(child->pid, nullptr, 0);
    }
    const auto restored = start_previous_version(bundle, verdict, path, arguments);
    // The successor that failed to start never ran: the restart is done only now.
    if (restored.ok() && !child.ok() && started) started();
    end_process(0, teardown);
}

StartReport StartReport::from_environment() {
    StartReport report;
    const char* value = std::getenv(k_start_report_fd_variable);
    if (!value) return report;
    std::string_view text = value;
    int fd = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
    unsetenv(k_start_report_fd_variable);
    struct stat info;
    // Only a pipe that was handed over counts; the number might name anything else.
    if (error != std::errc() || end != text.data() + text.size() || fd < 3 || fstat(fd, &info) != 0 ||
        !S_ISFIFO(info.st_mode)) {
        return report;
    }
    // No child of this process (the web engine's helpers) may hold the report open.
    (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    report.m_fd = fd;
    return report;
}

void StartReport::write_byte(char byte) {
    if (m_fd < 0) return;
    // The watcher may be gone (it confirmed this version and ended, or it crashed): a write to
    // a pipe nobody reads fails, and must not end this process.
    (void)port::write_without_sigpipe(m_fd, &byte, 1);
}

void StartReport::page_loaded() {
    if (m_loaded) return;
    m_loaded = true;
    write_byte(k_loaded_byte);
}

void StartReport::restarted() {
    write_byte(k_restarted_byte);
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

std::optional<RollbackNotice> rollback_notice_from_environment() {
    const char* value = std::getenv(k_rollback_notice_variable);
    if (!value) return std::nullopt;
    auto notice = decode_rollback_notice(value);
    unsetenv(k_rollback_notice_variable);
    return notice;
}

}  // namespace zenak
