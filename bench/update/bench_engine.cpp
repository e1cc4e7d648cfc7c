#include "bench_engine.h"

#include <chrono>

#include "support/url.h"
#include "updater/download.h"
#include "updater/install.h"

namespace zenak::bench {

namespace {
using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
}  // namespace

const char* const k_download_engine = "updater/download download_update";
const char* const k_install_engine = "updater/install install_package (unprivileged path)";

Result<DownloadFigures> download_and_verify(const std::string& url, const std::string& signature_b64,
                                            const std::string& pubkey_b64, const std::string& ca_pem) {
    PendingUpdate update;
    update.download_url = url;
    update.signature = signature_b64;
    update.pubkey = pubkey_b64;
    update.transport.extra_ca_pem = ca_pem;
    // The bench's CA vouches for the bench feed's host, as the product's does for its feed.
    if (auto parsed = parse_url(url); parsed.ok()) update.transport.extra_ca_hosts = {parsed->get_hostname()};
    // The transfer ends where verification begins: finished() is reported before the check.
    const auto start = Clock::now();
    Clock::time_point finished = start;
    DownloadProgress progress;
    progress.finished = [&finished] { finished = Clock::now(); };
    auto bytes = download_update(update, progress);
    if (!bytes.ok()) return bytes.error();
    DownloadFigures figures;
    figures.bytes = bytes.value().size();
    figures.download_s = std::chrono::duration<double>(finished - start).count();
    figures.verify_s = seconds_since(finished);
    return figures;
}

Result<void> install(std::span<const std::uint8_t> package, const std::string& bundle, const std::string& identifier,
                     const std::string& version) {
    // No elevation: the bench installs into a folder it owns.
    return install_package(package, InstallTarget{bundle, identifier, version}, PrivilegedRunner());
}

}  // namespace zenak::bench
