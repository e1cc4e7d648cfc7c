/*
 * Turns the updater's JSON section into a typed UpdaterConfig, or returns the first error met.
 * Endpoints, key, flags and the Windows part are read first; the scheme rule comes last because it
 * depends on one of the flags. Lookups go through one helper that gives a null pointer for an
 * absent key but a real pointer for a JSON null, so callers that treat null as absent must test
 * for both. Keys that are not looked up are ignored, not refused.
 */
#include "updater/updater_config.h"

#include "bridge/json_decode.h"

namespace zenak {

namespace {

using json = nlohmann::json;

// The member under the camelCase key or its kebab-case alias; null when neither is there.
const json* member(const json& object, const char* key, const char* alias) {
    // The first key wins even when its value is null: with "installMode": null and "install-mode":
    // "quiet", the mode stays unset.
    if (auto found = object.find(key); found != object.end()) return &*found;
    if (alias) {
        if (auto found = object.find(alias); found != object.end()) return &*found;
    }
    return nullptr;
}

Result<bool> read_flag(const json& object, const char* key, const char* alias) {
    const json* value = member(object, key, alias);
    // Absent and null both mean false, but 0 or "true" is an error rather than a guess.
    if (!value || value->is_null()) return false;
    if (!value->is_boolean()) return invalid_type(*value, "a boolean");
    return value->get<bool>();
}

Result<WindowsUpdaterConfig> read_windows(const json& value) {
    // A lookup in a non-object finds nothing, so without this check a bare string would pass as a
    // Windows section with nothing set.
    if (!value.is_object()) return invalid_type(value, "struct WindowsConfig");
    WindowsUpdaterConfig windows;
    if (const json* mode = member(value, "installMode", "install-mode"); mode && !mode->is_null()) {
        if (!mode->is_string()) return invalid_type(*mode, "a string");
        std::string text = mode->get<std::string>();
        if (text == "basicUi") {
            windows.install_mode = WindowsInstallMode::BasicUi;
        } else if (text == "quiet") {
            windows.install_mode = WindowsInstallMode::Quiet;
        } else if (text == "passive") {
            windows.install_mode = WindowsInstallMode::Passive;
        } else {
            return unknown_variant(text, {"basicUi", "quiet", "passive"});
        }
    }
    if (const json* args = member(value, "installerArgs", "installer-args"); args && !args->is_null()) {
        if (!args->is_array()) return invalid_type(*args, "a sequence");
        for (const json& arg : *args) {
            if (!arg.is_string()) return invalid_type(arg, "a string");
            windows.installer_args.push_back(arg.get<std::string>());
        }
    }
    return windows;
}

}  // namespace

Result<UpdaterConfig> UpdaterConfig::from_json(const json& section) {
    if (!section.is_object()) return invalid_type(section, "struct UpdaterConfig");
    UpdaterConfig config;

    if (const json* endpoints = member(section, "endpoints", nullptr); endpoints && !endpoints->is_null()) {
        if (!endpoints->is_array()) return invalid_type(*endpoints, "a sequence");
        for (const json& endpoint : *endpoints) {
            if (!endpoint.is_string()) return invalid_type(endpoint, "a string");
            config.endpoints.push_back(ZENAK_TRY(parse_url(endpoint.get<std::string>())));
        }
    }
    const json* pubkey = member(section, "pubkey", nullptr);
    if (!pubkey) return missing_field("pubkey");
    // Unlike the optional members, a null key is not taken as absent: it fails here as a wrong
    // type. The text is stored undecoded, so a malformed key still passes.
    if (!pubkey->is_string()) return invalid_type(*pubkey, "a string");
    config.pubkey = pubkey->get<std::string>();

    config.dangerous_insecure_transport_protocol =
        ZENAK_TRY(read_flag(section, "dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"));
    config.dangerous_accept_invalid_certs =
        ZENAK_TRY(read_flag(section, "dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"));
    config.dangerous_accept_invalid_hostnames =
        ZENAK_TRY(read_flag(section, "dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"));
    if (const json* windows = member(section, "windows", nullptr); windows && !windows->is_null()) {
        config.windows = ZENAK_TRY(read_windows(*windows));
    }

    // One http endpoint among several https ones refuses the whole section; an empty list passes.
    if (!config.dangerous_insecure_transport_protocol) {
        for (const Url& endpoint : config.endpoints) {
            if (endpoint.scheme != "https") {
                return Error("The configured updater endpoint must use a secure protocol like `https`.");
            }
        }
    }
    return config;
}

}  // namespace zenak
