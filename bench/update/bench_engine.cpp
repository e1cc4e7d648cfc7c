#include "bench_engine.h"

#include <chrono>
#include <vector>

#include "support/http.h"
#include "updater/install.h"
#include "updater/minisign.h"

namespace zenak::bench {

namespace {
using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
}  // namespace

// The updater's download function has not landed yet: the transfer goes through the HTTP
// client it is built on, into one growing buffer, and the check through its verifier.
const char* const k_download_engine = "support/http http_get into a growing buffer + verify_minisign";
const char* const k_install_engine = "updater/install install_package (unprivileged path)";

Result<DownloadFigures> download_and_verify(const std::string& url, const std::string& signature_b64,
                                            const std::string& pubkey_b64, const std::string& ca_pem) {
    HttpClientOptions options;
    options.user_agent = "zenak-bench";
    options.extra_ca_pem = ca_pem;
    HeaderList headers;
    std::vector<std::uint8_t> body;
    long status = 0;
    const auto start = Clock::now();
    TransferOutcome outcome = http_get(
        options, url, headers,
        [&status](const ResponseHead& head) {
            status = head.status;
            return BodyDecision::Read;
        },
        [&body](std::span<const std::uint8_t> chunk) { body.insert(body.end(), chunk.begin(), chunk.end()); });
    DownloadFigures figures;
    figures.download_s = seconds_since(start);
    if (outcome.error) return *outcome.error;
    if (status < 200 || status > 299) return Error("status " + std::to_string(status));
    figures.bytes = body.size();
    const auto verify_start = Clock::now();
    ZENAK_TRY_VOID(verify_minisign(body, signature_b64, pubkey_b64));
    figures.verify_s = seconds_since(verify_start);
    return figures;
}

Result<void> install(std::span<const std::uint8_t> package, const std::string& bundle, const std::string& identifier) {
    // No elevation: the bench installs into a folder it owns.
    return install_package(package, InstallTarget{bundle, identifier}, PrivilegedRunner());
}

}  // namespace zenak::bench
