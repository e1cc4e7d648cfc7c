// The `updater` command group: "check", "download", "install" and "download_and_install", by
// which the hosted page drives an update, and "last_rollback", by which a version put back
// after an update that did not come up tells its page why. Offered updates and downloaded packages are held in
// the calling web view's resource table and named to the page by their handles.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_group.h"
#include "bridge/resource_table.h"
#include "port/privileged_command.h"
#include "support/http_proxy.h"
#include "support/semver.h"
#include "updater/bundle.h"
#include "updater/install.h"
#include "updater/package_buffer.h"
#include "updater/restart_watch.h"
#include "updater/rollback.h"
#include "updater/update_check.h"

namespace zenak {

// What the group takes from the application besides its configuration section.
struct UpdaterEnvironment {
    Version running_version;   // of the compiled-in package information
    std::string app_name;      // the product name
    std::string identifier;    // the bundle identifier an installation checks
    std::string extra_ca_pem;  // CAs trusted besides the system's for the update requests
    // Hosts besides the configured endpoints' for which extra_ca_pem is trusted: the web
    // terminal origin's. Any other host an update request or redirect reaches gets the
    // system store only.
    std::vector<std::string> extra_ca_hosts;
    // Largest package a download accepts, and the limits that keep a feed that trickles from
    // holding a download (FeedTransport).
    std::uint64_t max_package_size = k_default_max_package_size;
    std::chrono::milliseconds download_deadline = k_default_download_deadline;
    MinimumRate minimum_download_rate = k_default_minimum_download_rate;
    // The starting executable path; empty: the process's own.
    std::function<Result<std::filesystem::path>()> executable_path;
    PlatformValues platform = build_platform_values();
    // Runs the elevated step of an installation; called on a worker of the task pool, or on
    // the main thread when `prompt_on_main_thread`. Empty: the system's administrator prompt
    // (port/privileged_command.h) starting the starting executable in its install mode; on
    // Linux pkexec, at `pkexec_path` (the deployment's).
    PrivilegedRunner run_privileged;
    std::filesystem::path pkexec_path;
    bool prompt_on_main_thread = port::privileged_prompt_needs_main_thread();
    // Whether the previous bundle the elevated step kept is removed, with administrator rights,
    // once the new version has come up; else a later installation's clean-up removes it.
    bool remove_kept_with_rights = port::privileged_command_may_run_unprompted();
    // The environment proxies are chosen from; empty: the process environment.
    std::optional<EnvironmentMap> proxy_environment;
    // Where a successful installation leaves the previous bundle for the restart to hold until
    // the new version is up; none: the previous bundle goes as the installation ends.
    std::shared_ptr<KeptBundleSlot> kept_bundle;
    // Set when this process is a previous version put back after an update that did not come
    // up; "last_rollback" returns it.
    std::optional<RollbackNotice> rollback_notice;
};

// An offered update, held for the page.
class PendingUpdateResource : public Resource {
public:
    explicit PendingUpdateResource(PendingUpdate update) : m_update(std::move(update)) {}
    std::string_view kind() const override { return "PendingUpdate"; }
    // Constant after construction: commands that change it work on a copy.
    const PendingUpdate& update() const { return m_update; }

private:
    const PendingUpdate m_update;
};

// Verified package bytes, held for the page until installed, with the signature they were
// verified with (the elevated step verifies them again).
class DownloadedPackageResource : public Resource {
public:
    DownloadedPackageResource(PackageBytes bytes, std::string signature)
        : m_bytes(std::move(bytes)), m_signature(std::move(signature)) {}
    std::string_view kind() const override { return "DownloadedPackage"; }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    const std::string& signature() const { return m_signature; }

private:
    const PackageBytes m_bytes;
    const std::string m_signature;
};

// The group; its one-time initialisation reads the "updater" configuration section.
std::shared_ptr<const CommandGroup> make_updater_group(UpdaterEnvironment environment);

}  // namespace zenak
