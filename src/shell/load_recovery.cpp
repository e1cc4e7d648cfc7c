/*
 * Keeps one record per web view label for as long as its page cannot be loaded. A failure becomes
 * a sentence, is stored with the address and the next pause, and the offline page is loaded
 * instead; notice hands the stored values out and offline_page_document writes them into the page
 * as JSON. Planned retries are not cancelled: each carries the generation it was planned under and
 * does nothing once the record has a newer one or is gone. A record ends when a document other
 * than the offline page starts, or through forget.
 */
#include "shell/load_recovery.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "support/url.h"

namespace zenak::shell {

namespace {

// An address that does not parse is returned whole, so the sentence still names what was asked
// for.
std::string host_of(std::string_view url) {
    auto parsed = parse_url(url);
    return parsed.ok() ? parsed->get_hostname() : std::string(url);
}

}  // namespace

bool is_unavailable_status(int status) { return status == 502 || status == 503 || status == 504; }

std::optional<platform::LoadFailure> load_failure_to_report(bool home_document, LoadError error, bool network_available,
                                                            std::string detail) {
    using platform::LoadFailureKind;
    if (!home_document || error == LoadError::Cancelled || error == LoadError::PolicyRefused) return std::nullopt;
    // LoadError::Other matches no branch below and keeps this kind. The status stays 0 because
    // these failures come without an HTTP answer.
    platform::LoadFailure failure{LoadFailureKind::Other, 0, std::move(detail)};
    if (!network_available) {
        failure.kind = LoadFailureKind::NoNetwork;
    } else if (error == LoadError::NameNotResolved) {
        failure.kind = LoadFailureKind::NameNotResolved;
    } else if (error == LoadError::ConnectionRefused) {
        failure.kind = LoadFailureKind::ConnectionRefused;
    } else if (error == LoadError::Tls) {
        failure.kind = LoadFailureKind::Untrusted;
    }
    return failure;
}

std::chrono::seconds retry_delay(unsigned attempt) {
    constexpr std::chrono::seconds k_steps[] = {std::chrono::seconds(2), std::chrono::seconds(4),
                                                std::chrono::seconds(8), std::chrono::seconds(16),
                                                std::chrono::seconds(30)};
    // Without this, attempt - 1 would wrap around for 0 and index far outside the table.
    if (attempt == 0) attempt = 1;
    // Attempt 1 reads index 0 (2 s) and attempt 5 reads index 4 (30 s); attempt 6 falls through to
    // the fixed minute.
    if (attempt <= std::size(k_steps)) return k_steps[attempt - 1];
    return std::chrono::seconds(60);
}

std::string offline_sentence(const platform::LoadFailure& failure, std::string_view host) {
    const std::string name(host);
    switch (failure.kind) {
        case platform::LoadFailureKind::NoNetwork: return "This computer is not connected to a network.";
        case platform::LoadFailureKind::NameNotResolved: return "The address " + name + " could not be found.";
        case platform::LoadFailureKind::ConnectionRefused: return name + " is not answering.";
        case platform::LoadFailureKind::Untrusted:
            return "The connection to " + name + " is not secure: its certificate is not trusted.";
        case platform::LoadFailureKind::Unavailable:
            return name + " is not available right now (HTTP " + std::to_string(failure.http_status) + ").";
        case platform::LoadFailureKind::Other: break;
    }
    // The sentence adds its own full stop, so those at the end of the detail go first: "Timed out.
    // " ends as "Timed out.". A detail of only dots and spaces counts as none.
    std::string detail = failure.detail;
    while (!detail.empty() && (detail.back() == '.' || detail.back() == ' ')) detail.pop_back();
    if (detail.empty()) return name + " could not be reached.";
    return name + " could not be reached: " + detail + ".";
}

std::string offline_page_document(std::string_view page, const std::optional<OfflineNotice>& notice) {
    const std::size_t at = page.find(k_offline_notice_block);
    // The search needs the block's exact text; a page without it is served unchanged.
    if (at == std::string_view::npos || !notice) return std::string(page);
    const nlohmann::json value = {
        {"reason", notice->sentence}, {"retry", notice->retry_in.count()}, {"url", notice->url}};
    // "<" only ever stands in a string here, where \u003c reads the same: no "</script" can
    // end the element early.
    std::string json;
    // The replace handler puts a substitute character in place of invalid UTF-8, where the default
    // handler would make dump throw.
    for (char c : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) {
        if (c == '<') {
            json += "\\u003c";
        } else {
            json += c;
        }
    }
    std::string block(k_offline_notice_block);
    // The + 1 steps over the ">" and 4 is the length of "null", so both tags keep their brackets.
    block.replace(block.find(">null<") + 1, 4, json);
    std::string document(page);
    document.replace(at, k_offline_notice_block.size(), block);
    return document;
}

void LoadRecovery::on_load_failed(std::string_view label, std::string_view url, const platform::LoadFailure& failure) {
    // An existing record is reused, so attempts grows over failures in a row: the third one waits
    // 8 s.
    auto [entry, added] = m_pending.try_emplace(std::string(label));
    Pending& pending = entry->second;
    pending.url = std::string(url);
    ++pending.attempts;
    // This voids a retry planned for an earlier failure. The counter is shared by all labels and
    // never goes back, so a record erased and made anew cannot match an old timer.
    pending.generation = ++m_generation;
    pending.sentence = offline_sentence(failure, host_of(url));
    const std::chrono::seconds delay = retry_delay(pending.attempts);
    pending.retry_in = delay;
    std::fprintf(stderr, "could not load %s: %s Trying again in %lld s.\n", pending.url.c_str(),
                 pending.sentence.c_str(), static_cast<long long>(delay.count()));
    std::fflush(stderr);
    (void)m_platform.load_url(label, k_offline_page);
    // The label is captured as a copy because the caller's view may be gone when the call runs.
    // The LoadRecovery itself is captured by pointer and must still exist then.
    m_platform.post_after(delay, [this, label = entry->first, generation = pending.generation] {
        auto found = m_pending.find(label);
        if (found != m_pending.end() && found->second.generation == generation) retry(label);
    });
}

void LoadRecovery::on_load_started(std::string_view label, std::string_view url) {
    // The offline page's own start must not erase the record that notice and the planned retry
    // still need. Only the beginning is compared, so a query or fragment after the address makes
    // no difference.
    if (url.substr(0, k_offline_page.size()) == k_offline_page) return;
    // The attempt count goes with the record, so the next failure starts again at 2 s.
    m_pending.erase(std::string(label));
}

void LoadRecovery::on_network_available() {
    // The labels are copied first, so a change to m_pending while a load is being started cannot
    // upset the iteration.
    std::vector<std::string> labels;
    for (const auto& [label, pending] : m_pending) labels.push_back(label);
    for (const auto& label : labels) retry(label);
}

std::optional<OfflineNotice> LoadRecovery::notice(std::string_view label) const {
    auto found = m_pending.find(label);
    if (found == m_pending.end()) return std::nullopt;
    return OfflineNotice{found->second.sentence, found->second.retry_in, found->second.url};
}

// The record and its attempt count stay: if this load fails too, on_load_failed finds them and
// picks the next longer pause.
void LoadRecovery::retry(const std::string& label) {
    auto found = m_pending.find(label);
    if (found == m_pending.end()) return;
    found->second.generation = ++m_generation;  // a planned retry is void now
    (void)m_platform.load_url(label, found->second.url);
}

}  // namespace zenak::shell
