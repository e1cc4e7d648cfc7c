// A web view whose own site (its home origin: the web terminal's) cannot be loaded shows the
// shell's offline page in place of the engine's error page: one sentence on what failed, a
// Retry button, and a retry of its own with growing pauses, at once when the network comes
// back. When the site answers, its page replaces the offline page.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zenak::shell {

// The offline page, one of the application's embedded assets (a local page: it gets none of
// the grants of the web terminal).
inline constexpr std::string_view k_offline_page = "shell://localhost/offline.html";

// Whether an answer with this status for a top document of the home origin means the site is
// down for now (502, 503, 504): the backend then shows the offline page, not the answer.
bool is_unavailable_status(int status);

// How the engine said that a load failed, in the terms the decision below needs.
enum class LoadError {
    Cancelled,        // another navigation, or the engine cancelled it
    PolicyRefused,    // the shell's own policy turned it down (a response, a download)
    NameNotResolved,  // the resolver could not resolve the host
    ConnectionRefused,
    Tls,  // any TLS failure (untrusted certificates come through their own road)
    Other,
};

// Whether a failed load is reported to the core instead of leaving the engine's error page,
// and as what: only top documents of the home origin (is_home_document), never a load that
// was cancelled or that the shell's policy refused. Without a network connection every
// failure is NoNetwork. `detail` is the engine's own text, kept for every kind.
std::optional<platform::LoadFailure> load_failure_to_report(bool home_document, LoadError error, bool network_available,
                                                            std::string detail);

// The pause before the `attempt`-th retry (from 1): 2, 4, 8, 16 and 30 s, then 60 s each.
std::chrono::seconds retry_delay(unsigned attempt);

// What failed, in one plain sentence naming `host`.
std::string offline_sentence(const platform::LoadFailure& failure, std::string_view host);

// What the offline page shows. It comes from the shell when the page is served, never from
// the page's address: any page that can navigate the window could write that address.
struct OfflineNotice {
    std::string sentence;           // what failed
    std::chrono::seconds retry_in;  // until the shell's own next try
    std::string url;                // what the Retry button loads
    bool operator==(const OfflineNotice&) const = default;
};

// The offline page's asset path below the application's own scheme.
inline constexpr std::string_view k_offline_page_asset = "offline.html";

// The offline page's data block, in the embedded page as it is built: a JSON value the page
// reads at load.
inline constexpr std::string_view k_offline_notice_block =
    R"(<script type="application/json" id="notice">null</script>)";

// The offline page as served: `page` with `notice` written into its data block (none: the
// page says only that the web terminal could not be loaded, and offers no Retry). The JSON
// cannot end the script element whatever the texts hold.
std::string offline_page_document(std::string_view page, const std::optional<OfflineNotice>& notice);

class LoadRecovery {
public:
    explicit LoadRecovery(platform::Platform& platform) : m_platform(platform) {}

    // A top document of the web view's home origin could not be loaded: show the offline
    // page and plan the next try. Writes one line to standard error.
    void on_load_failed(std::string_view label, std::string_view url, const platform::LoadFailure& failure);

    // The web view committed a document: any other than the offline page ends the retries.
    void on_load_started(std::string_view label, std::string_view url);

    // Every web view showing the offline page tries again now.
    void on_network_available();

    // What the offline page of the web view is to show: the last failure since its home page
    // last came up; none when there is no such failure.
    std::optional<OfflineNotice> notice(std::string_view label) const;

    void forget(std::string_view label) { m_pending.erase(std::string(label)); }

private:
    struct Pending {
        std::string url;
        std::string sentence;  // of the last failure
        std::chrono::seconds retry_in{0};
        unsigned attempts = 0;
        std::uint64_t generation = 0;  // a planned retry runs only while it is current
    };
    void retry(const std::string& label);

    platform::Platform& m_platform;
    std::map<std::string, Pending, std::less<>> m_pending;  // by web view label
    std::uint64_t m_generation = 0;
};

}  // namespace zenak::shell
