/*
 * Picks the proxy and bypass list for a request from explicit settings or an environment snapshot.
 * proxy_environment takes the snapshot, and choose_proxy reads only the map it is given, so a
 * caller can pass its own. Explicit settings return early; otherwise a general proxy is found
 * first and a scheme-specific one may replace it.
 */
#include "support/http_proxy.h"

#include <array>
#include <cstdlib>

#include "support/http_headers.h"

namespace zenak {

namespace {

// REQUEST_METHOD names no proxy, but choose_proxy tests for it, so the snapshot has to carry it.
constexpr std::array<const char*, 9> k_proxy_variables = {"ALL_PROXY",  "all_proxy",   "HTTP_PROXY",
                                                          "http_proxy", "HTTPS_PROXY", "https_proxy",
                                                          "NO_PROXY",   "no_proxy",    "REQUEST_METHOD"};

std::optional<std::string> lookup(const EnvironmentMap& environment, std::string_view name) {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

// A usable proxy from one variable, normalised to carry a scheme.
std::optional<std::string> proxy_from(const EnvironmentMap& environment, std::string_view name) {
    auto value = lookup(environment, name);
    if (!value || value->empty()) return std::nullopt;
    std::string url = value->find("://") == std::string::npos ? "http://" + *value : *value;
    if (!is_supported_proxy_url(url)) return std::nullopt;
    return url;
}

// The upper-case variable, else its lower-case twin.
std::optional<std::string> proxy_pair(const EnvironmentMap& environment, std::string_view upper,
                                      std::string_view lower) {
    if (auto value = proxy_from(environment, upper)) return value;
    return proxy_from(environment, lower);
}

}  // namespace

EnvironmentMap proxy_environment() {
    EnvironmentMap environment;
    for (const char* name : k_proxy_variables) {
        if (const char* value = std::getenv(name)) environment.emplace(name, value);
    }
    return environment;
}

bool is_supported_proxy_url(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos) return false;
    std::string scheme = lower_ascii(url.substr(0, colon));
    bool known = scheme == "http" || scheme == "https" || scheme == "socks4" || scheme == "socks4a" ||
                 scheme == "socks5" || scheme == "socks5h";
    return known && url.size() > colon + 3;
}

ProxyChoice choose_proxy(const ProxySettings& settings, const EnvironmentMap& environment,
                         std::string_view request_scheme) {
    if (settings.no_proxy) return {};
    if (settings.url) return {*settings.url, ""};

    std::optional<std::string> proxy = proxy_pair(environment, "ALL_PROXY", "all_proxy");
    if (request_scheme == "http") {
        // Presence alone counts, even with an empty value; a proxy from ALL_PROXY still stands
        // then.
        if (!lookup(environment, "REQUEST_METHOD")) {
            if (auto http = proxy_pair(environment, "HTTP_PROXY", "http_proxy")) proxy = http;
        }
    } else if (request_scheme == "https") {
        if (auto https = proxy_pair(environment, "HTTPS_PROXY", "https_proxy")) proxy = https;
    }
    if (!proxy) return {};

    std::string bypass;
    // An empty NO_PROXY falls through to no_proxy instead of hiding it.
    if (auto upper = lookup(environment, "NO_PROXY"); upper && !upper->empty()) {
        bypass = *upper;
    } else if (auto lower = lookup(environment, "no_proxy")) {
        bypass = *lower;
    }
    return {*proxy, bypass};
}

}  // namespace zenak
