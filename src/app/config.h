// The configuration record compiled into the program: identity, application section (window
// list, security settings), build and bundle sections, and the command-group sections.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window_config.h"

namespace zenak {

struct Identity {
    std::string product_name;
    std::string version;     // semantic version text
    std::string identifier;  // reverse-domain identity toward the operating system
};

// How pages talk to the shell. Brownfield: directly, with no isolation frame.
enum class Pattern { Brownfield, Isolation };

// Serving local files to pages through an asset protocol.
struct AssetProtocolConfig {
    bool enabled = false;
    std::vector<std::string> scope;
};

struct SecurityConfig {
    std::optional<std::string> content_security_policy;  // none: no policy is injected
    bool freeze_prototype = false;
    AssetProtocolConfig asset_protocol;
    std::map<std::string, std::string> headers;  // extra response headers for served assets
};

struct AppConfig {
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    bool with_global_api = false;  // no global page API object is attached to pages
    bool tray_icon = false;
};

struct BuildConfig {
    Url dev_url;                // development server address; development builds only
    std::string frontend_dist;  // folder the embedded assets were taken from at build time
};

struct BundleConfig {
    std::vector<std::string> icons;  // used when packaging, not at run time
};

struct Config {
    Identity identity;
    AppConfig app;
    BuildConfig build;
    BundleConfig bundle;
    // Keyed by command-group name; each group receives the member that carries its name,
    // JSON null when there is none.
    nlohmann::json command_group_sections = nlohmann::json::object();
};

}  // namespace zenak
