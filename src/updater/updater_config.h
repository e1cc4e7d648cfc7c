// The updater section of the compiled-in configuration, as the updater reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"
#include "support/url.h"

namespace zenak {

enum class WindowsInstallMode { BasicUi, Quiet, Passive };

// Accepted and kept; not used on the desktop platforms this program runs on.
struct WindowsUpdaterConfig {
    std::optional<WindowsInstallMode> install_mode;
    std::vector<std::string> installer_args;
};

struct UpdaterConfig {
    std::vector<Url> endpoints;  // tried in order
    std::string pubkey;          // base64 of a minisign public-key file
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    std::optional<WindowsUpdaterConfig> windows;

    // Keys in camelCase or, as aliases, kebab-case. Every endpoint must use https unless
    // dangerousInsecureTransportProtocol is set: "The configured updater endpoint must use a
    // secure protocol like `https`."
    static Result<UpdaterConfig> from_json(const nlohmann::json& section);
};

}  // namespace zenak
