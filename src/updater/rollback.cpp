/*
 * Judges a newly started version from what its watcher has observed, and carries the outcome of a
 * rollback to the process started next. The verdict keeps no state of its own: the watcher passes
 * in its accumulated observation on each round until the answer is no longer to wait. The notice
 * then travels as one line of text separated by semicolons, which the receiving process checks
 * field by field before turning it into a message and JSON. Encoder, decoder and JSON share the
 * same reason names, so these must change together.
 */
#include "updater/rollback.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "port/error_text.h"
#include "support/semver.h"

namespace zenak {

namespace {

WatchVerdict roll_back(RollbackReason reason, int code) { return {WatchVerdict::Kind::roll_back, reason, code}; }

// Finds the reason by comparing names, so a reason left out of this list could be encoded but
// would be refused on decoding.
std::optional<RollbackReason> reason_named(std::string_view name) {
    for (RollbackReason reason :
         {RollbackReason::exited, RollbackReason::crashed, RollbackReason::not_started, RollbackReason::no_report}) {
        if (rollback_reason_name(reason) == name) return reason;
    }
    return std::nullopt;
}

// At most `limit` parts: the last one keeps the rest, separators included.
std::vector<std::string_view> split(std::string_view text, char separator, std::size_t limit) {
    std::vector<std::string_view> parts;
    for (;;) {
        // With a limit of 6, "a;b;c;d;e;/x;y" ends in the part "/x;y": once five parts are stored,
        // the search is skipped and the rest is taken whole.
        std::size_t at = parts.size() + 1 == limit ? std::string_view::npos : text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they exceed
// 0x7f).
bool is_printable(char c) { return c >= 0x20 && c < 0x7f; }

// Only a version's canonical text passes, so nothing else reaches the page.
bool is_canonical_version(std::string_view text) {
    auto parsed = Version::parse(text);
    return parsed.ok() && parsed->to_string() == text;
}

}  // namespace

// The order of the tests matters. A successor that restarted also ends, so its report must be
// weighed before its end. An end in turn outweighs a loaded page, so a version that shows its page
// and then quits too early is rolled back, even with exit status 0.
WatchVerdict watch_verdict(const WatchObservation& seen) {
    if (seen.start_error) return roll_back(RollbackReason::not_started, *seen.start_error);
    if (seen.restarted) return {WatchVerdict::Kind::confirmed};
    if (seen.end_signal) return roll_back(RollbackReason::crashed, *seen.end_signal);
    if (seen.exit_status) return roll_back(RollbackReason::exited, *seen.exit_status);
    if (seen.reported_after) {
        // The period runs from the report, not from the start: a page reported at 3000 ms is
        // confirmed once `elapsed` reaches 3000 ms plus k_confirm_after.
        if (seen.elapsed >= *seen.reported_after + k_confirm_after) return {WatchVerdict::Kind::confirmed};
        return {};
    }
    // Only a version without a report gets here, so a page that loads shortly before the deadline
    // still has its full confirmation period.
    if (seen.elapsed >= k_report_deadline) return roll_back(RollbackReason::no_report, 0);
    return {};
}

std::string_view rollback_reason_name(RollbackReason reason) {
    switch (reason) {
        case RollbackReason::exited: return "exited";
        case RollbackReason::crashed: return "crashed";
        case RollbackReason::not_started: return "notStarted";
        case RollbackReason::no_report: return "noReport";
    }
    return "exited";
}

std::string rollback_message(const RollbackNotice& notice) {
    std::string what;
    switch (notice.reason) {
        case RollbackReason::exited: what = "exited with status " + std::to_string(notice.code); break;
        case RollbackReason::crashed:
            what = "crashed (signal " + port::signal_name(notice.code).value_or(std::to_string(notice.code)) + ")";
            break;
        case RollbackReason::not_started:
            what = "could not be started (" +
                   port::known_error_description(notice.code).value_or("error " + std::to_string(notice.code)) + ")";
            break;
        case RollbackReason::no_report:
            what = "did not show its page within " + std::to_string(k_report_deadline.count()) + " seconds";
            break;
    }
    std::string start = "Version " + notice.failed_version + " " + what + " before it was up; ";
    // An empty `not_restored` is what marks a successful restore; `kept_at` matters only when it
    // is set.
    if (notice.not_restored.empty()) return start + notice.restored_version + " was restored.";
    start += notice.restored_version + " could not be put back (" + notice.not_restored + ")";
    if (notice.kept_at.empty()) return start + ".";
    return start + " and is kept at " + notice.kept_at + ".";
}

nlohmann::ordered_json rollback_json(const RollbackNotice& notice) {
    nlohmann::ordered_json value;
    value["reason"] = rollback_reason_name(notice.reason);
    value["code"] = notice.code;
    value["failedVersion"] = notice.failed_version;
    value["restoredVersion"] = notice.restored_version;
    // Setting both to null first keeps the keys present in every object and fixes their place in
    // the ordered output.
    value["notRestored"] = nullptr;
    value["keptAt"] = nullptr;
    if (!notice.not_restored.empty()) value["notRestored"] = notice.not_restored;
    if (!notice.kept_at.empty()) value["keptAt"] = notice.kept_at;
    value["message"] = rollback_message(notice);
    return value;
}

std::string encode_rollback_notice(const RollbackNotice& notice) {
    std::string text = std::string(rollback_reason_name(notice.reason)) + ";" + std::to_string(notice.code) + ";" +
                       notice.failed_version + ";" + notice.restored_version;
    // The text has four fields after a successful restore, such as "exited;1;2.0.0;1.9.0", and six
    // otherwise, the last of them possibly empty.
    if (notice.not_restored.empty()) return text;
    // Only printable ASCII reaches the page, where every string must be valid UTF-8.
    std::string why = notice.not_restored.substr(0, k_max_not_restored);
    std::string kept_at = notice.kept_at;
    for (char& c : why) {
        if (!is_printable(c) || c == ';') c = '?';
    }
    for (char& c : kept_at) {
        if (!is_printable(c)) c = '?';
    }
    return text + ";" + why + ";" + kept_at;
}

std::optional<RollbackNotice> decode_rollback_notice(std::string_view text) {
    // Five parts fit neither form and are refused by the size check further down.
    auto parts = split(text, ';', 6);
    std::string not_restored, kept_at;
    if (parts.size() == 6) {
        // The path comes last and may hold the separator itself.
        if (parts[4].empty() || parts[4].size() > k_max_not_restored ||
            !std::all_of(parts[4].begin(), parts[4].end(), is_printable)) {
            return std::nullopt;
        }
        // An empty path is accepted, since the encoder writes one when no kept place is known; any
        // other must be absolute.
        if (!parts[5].empty() && (parts[5].front() != '/' || parts[5].size() > 4096 ||
                                  !std::all_of(parts[5].begin(), parts[5].end(), is_printable))) {
            return std::nullopt;
        }
        not_restored = parts[4], kept_at = parts[5];
        // Cutting back to four parts lets both forms go through the same checks below.
        parts.resize(4);
    }
    if (parts.size() != 4) return std::nullopt;
    auto reason = reason_named(parts[0]);
    if (!reason) return std::nullopt;
    int code = 0;
    auto [end, error] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), code);
    // The number must fill its whole field: "11x" parses as 11 but stops at the x, and is refused.
    if (error != std::errc() || end != parts[1].data() + parts[1].size() || parts[1].empty()) return std::nullopt;
    // A value such as "-1" parses and is stopped here; 0 to 255 covers every exit status the
    // watcher can read.
    if (code < 0 || code > 255) return std::nullopt;
    if (!is_canonical_version(parts[2]) || !is_canonical_version(parts[3])) return std::nullopt;
    return RollbackNotice{*reason, code, std::string(parts[2]), std::string(parts[3]), not_restored, kept_at};
}

}  // namespace zenak
