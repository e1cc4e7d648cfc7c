// The update check: asks the configured endpoints for a release manifest and decides whether
// a newer release exists for this platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http.h"
#include "support/result.h"
#include "support/rfc3339.h"
#include "support/semver.h"
#include "support/url.h"
#include "updater/bundle.h"
#include "updater/release_manifest.h"
#include "updater/version_rule.h"

namespace zenak {

// Whether the release is offered, given the running version.
using VersionComparator = std::function<bool(const Version& running, const ReleaseManifest& release)>;

// Offers any version that differs from the running one.
VersionComparator allow_downgrades_comparator();

// Far above any real package, far below what would exhaust the machine.
inline constexpr std::uint64_t k_default_max_package_size = std::uint64_t{1} << 30;
// A manifest is a few hundred bytes; this leaves room for long release notes.
inline constexpr std::uint64_t k_max_manifest_size = std::uint64_t{4} << 20;

// An hour takes 256 MiB over a link of 0.6 Mbit/s; no real package is near that.
inline constexpr std::chrono::milliseconds k_default_download_deadline{60 * 60 * 1000};
// 1 KiB/s, judged over a minute: far below any link that could bring a package within the
// deadline, far above a feed that sends a byte now and then to keep a download alive.
inline constexpr MinimumRate k_default_minimum_download_rate{1024, std::chrono::milliseconds(60'000)};

// How the updater's HTTP clients reach the feed; shared by the check and the download.
struct FeedTransport {
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    // Whether a redirect may lead from https to http, and a download URL be plain http: only
    // where the configuration allows insecure endpoints at all.
    bool allow_insecure_redirects = false;
    std::string extra_ca_pem;  // trusted besides the system store, for these hosts only
    std::vector<std::string> extra_ca_hosts;
    std::uint64_t max_package_size = k_default_max_package_size;
    // Limits of a package download (not of the check): its whole time, and the least it must
    // receive in a window, so that a feed that trickles cannot hold a download (and its
    // memory and worker) for long.
    std::chrono::milliseconds download_deadline = k_default_download_deadline;
    MinimumRate minimum_download_rate = k_default_minimum_download_rate;
    // The environment proxies are chosen from; the process environment when empty.
    std::optional<EnvironmentMap> environment;
    // Raised when the application ends: every request of the updater then stops.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

struct CheckOptions {
    std::vector<Url> endpoints;
    HeaderList headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    bool no_proxy = false;
    std::optional<std::string> target;  // replaces the platform key candidates
    VersionComparator comparator;       // empty: the SemVer order
    Version running_version;
    std::string app_name;
    std::string pubkey;
    FeedTransport transport;
};

struct UpdateChecker {
    CheckOptions options;
    PlatformValues platform;
    std::filesystem::path bundle_path;
};

// Fails with "Updater does not have any endpoints set.", the starting executable path's error,
// or "Failed to determine updater package extract path.".
Result<UpdateChecker> make_update_checker(CheckOptions options, const Result<std::filesystem::path>& executable,
                                          PlatformValues platform = build_platform_values());

// An offered release, with everything the download and the installation need.
struct PendingUpdate {
    std::string running_version;
    std::string version;  // without leading "v"
    std::optional<DateTime> date;
    std::optional<std::string> body;
    std::string download_url;
    std::string signature;
    nlohmann::ordered_json raw_json;
    HeaderList headers;  // the check's (see headers_for_download), without the Accept header the check adds
    std::optional<std::chrono::milliseconds> timeout;  // never carried over from the check
    std::optional<std::string> proxy;
    bool no_proxy = false;
    std::filesystem::path bundle_path;
    std::string pubkey;
    std::string app_name;
    FeedTransport transport;
    // Whether the check was asked with downgrades allowed: the installation's elevated step is
    // told, and refuses a version that is not newer without it.
    Downgrades downgrades = Downgrades::Refused;
};

// The client settings every updater request uses, given a timeout and proxy choice.
HttpClientOptions updater_client_options(const FeedTransport& transport,
                                         std::optional<std::chrono::milliseconds> timeout,
                                         const std::optional<std::string>& proxy, bool no_proxy);

// The check's headers as its download is sent them: without Authorization and Cookie unless the
// download URL has the origin of the endpoint that answered. A feed may name a package anywhere,
// and the check's credentials are for the feed alone.
HeaderList headers_for_download(const HeaderList& check_headers, const Url& endpoint, std::string_view download_url);

// Nothing when no release is offered. A manifest above k_max_manifest_size, or nested deeper
// than the JSON depth limit, ends the check at once like any other unreadable body. Blocks on
// the network: call it from a worker task.
Result<std::optional<PendingUpdate>> check_for_update(const UpdateChecker& checker);

}  // namespace zenak
