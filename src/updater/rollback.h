// After an update and restart the new version must prove itself before the previous bundle,
// kept beside it, is let go: it starts, its window loads a page, and it keeps running for a
// while. The decisions about that are here, free of any I/O: when the restarting process,
// which watches its successor, may call it confirmed, when it must put the previous bundle
// back, and what the restored version then tells its page.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zenak {

// How long a started version must keep running after it reported its page loaded.
inline constexpr std::chrono::seconds k_confirm_after{10};
// How long it may take to start and load its page at all; one that has not reported by then
// counts as failed (it hangs, or cannot open a window).
inline constexpr std::chrono::seconds k_report_deadline{90};

// Why a new version was not kept.
enum class RollbackReason {
    exited,       // ended by itself before it was confirmed (with an exit status)
    crashed,      // was ended by a signal before it was confirmed
    not_started,  // could not be started at all (for example not an executable for this machine)
    no_report,    // never reported its page loaded in time, and was ended
};

// What the watcher knows about its successor at one moment.
struct WatchObservation {
    // The error number of a start that failed; then nothing else matters.
    std::optional<int> start_error;
    // Time from the start until the successor reported its page loaded, if it has.
    std::optional<std::chrono::milliseconds> reported_after;
    // How the successor ended, if it has: an exit status, or the signal that ended it.
    std::optional<int> exit_status;
    std::optional<int> end_signal;
    // Time since the start.
    std::chrono::milliseconds elapsed{0};
    // The successor reported that it has started its own successor at its page's request.
    bool restarted = false;
};

struct WatchVerdict {
    enum class Kind { keep_waiting, confirmed, roll_back };
    Kind kind = Kind::keep_waiting;
    RollbackReason reason = RollbackReason::exited;  // for roll_back
    int code = 0;  // the exit status, signal number or start error number; 0 for no_report
    bool operator==(const WatchVerdict&) const = default;
};

// The watcher's decision. Ending before the confirmation, in any way, is a failure; so is
// reporting nothing by k_report_deadline. Confirmed once the successor still runs
// k_confirm_after after its report, or as soon as it reports a restart of its own, whether or
// not its load report came first and however it ends afterwards: only the page of the web
// terminal origin in the main window may ask for a restart, so the version showed that page
// and its bridge worked, and its successor already runs when the report is written. Asking
// for the load report as well would roll back a page that restarts from its own load handler:
// its request may reach the shell before the engine says the load finished.
WatchVerdict watch_verdict(const WatchObservation& observation);

// What the restored version learns: why, and which versions.
struct RollbackNotice {
    RollbackReason reason = RollbackReason::exited;
    int code = 0;
    std::string failed_version;    // the version that did not come up
    std::string restored_version;  // the version put back
    // Empty when the previous bundle is back at the bundle path. Else why it could not be put
    // back, and where it is kept (empty when it could not be kept safely either): the version
    // at the bundle path is still the failed one.
    std::string not_restored = {};
    std::string kept_at = {};
    bool operator==(const RollbackNotice&) const = default;
};

// The reason's name as the page sees it: "exited", "crashed", "notStarted", "noReport".
std::string_view rollback_reason_name(RollbackReason reason);

// One sentence for the user, for example "Version 0.1.5 exited with status 1 before it was
// up; 0.1.4 was restored.", or when the files could not be put back "...; 0.1.4 could not be
// put back (Permission denied (os error 13)) and is kept at /tmp/shell_current_appAbC123/current_app."
std::string rollback_message(const RollbackNotice& notice);

// The page's value: {"reason", "code", "failedVersion", "restoredVersion", "notRestored",
// "keptAt", "message"}; the two before the message are null when the bundle was put back.
nlohmann::ordered_json rollback_json(const RollbackNotice& notice);

// How the notice travels to the restored process (an environment value set by the watcher).
// decode accepts only what encode makes: a known reason, a number, two semantic versions, and
// when the bundle was not put back the reason (printable ASCII, at most k_max_not_restored
// characters; encode replaces what else it holds) and an absolute path or nothing.
std::string encode_rollback_notice(const RollbackNotice& notice);
std::optional<RollbackNotice> decode_rollback_notice(std::string_view text);
inline constexpr std::size_t k_max_not_restored = 200;

// The environment names of the hand-over: the descriptor on which a restarted version reports
// its page loaded, and the notice a restored version gets. Both are removed from the
// environment as the process starts, so they never reach its own children.
inline constexpr const char* k_start_report_fd_variable = "ZENAK_START_REPORT_FD";
// The number under which the watcher hands the report pipe to the new version (the value of
// k_start_report_fd_variable it sets): the first above the standard streams, whatever number
// the pipe has in the watcher.
inline constexpr int k_start_report_fd = 3;
inline constexpr const char* k_rollback_notice_variable = "ZENAK_ROLLBACK_NOTICE";

}  // namespace zenak
