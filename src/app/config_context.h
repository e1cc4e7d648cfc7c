// The configuration context: the read-only record built once at start-up from the constants
// compiled into the program, and read for the rest of the process's life.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "access/grant_table.h"
#include "app/config.h"
#include "app/embedded_assets.h"
#include "support/result.h"
#include "support/semver.h"

namespace zenak {

struct PackageInfo {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// A window icon as straight (not premultiplied) RGBA, one pixel after another, row by row
// from the top: width * height * 4 bytes of static storage duration.
struct WindowIcon {
    std::span<const unsigned char> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Constant after construction; safe to read from any thread.
struct ConfigContext {
    Config config;
    PackageInfo package_info;
    EmbeddedAssets assets;
    WindowIcon default_window_icon;
    Pattern pattern = Pattern::Brownfield;
    // The resolved command grants; the same table for the life of the process.
    std::shared_ptr<const GrantTable> grants;

    // The web terminal origin with its trailing "/" ("https://host/"): the main window's
    // address and the development server address.
    std::string origin;
    // The same origin without the trailing "/": the origin the command grants accept.
    std::string grant_origin;
    // PEM text of a CA trusted besides the system's for the origin's host and, by the update
    // requests, for the origin's and the update endpoint's hosts; empty when none is configured.
    std::string extra_ca_pem;
    // The absolute path of pkexec, which starts this executable's install mode for an
    // installation that needs administrator rights.
    std::string pkexec_path;
};

// Builds the configuration context from the compiled-in constants. Fails only when a
// constant does not parse (the version, the grants' origin pattern), which the configure-time
// checks rule out for a normal build.
Result<ConfigContext> make_config_context();

// The window configuration labelled `label`, or null.
const WindowConfig* find_window_config(const Config& config, std::string_view label);

// The section that command group `group` receives at initialisation: the member of the
// command-group sections that carries its name, JSON null when there is none.
nlohmann::json command_group_section(const Config& config, std::string_view group);

}  // namespace zenak
