// Which proxy a request uses. Decided here, from the settings and a snapshot of the
// environment, and then set explicitly on the transfer, so that the HTTP library never
// reads proxy variables of its own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zenak {

using EnvironmentMap = std::map<std::string, std::string, std::less<>>;

struct ProxySettings {
    // No proxy at all, whatever the environment says. Wins over `url`.
    bool no_proxy = false;
    // Every request goes through this proxy; the environment is then not consulted.
    std::optional<std::string> url;
};

struct ProxyChoice {
    std::string proxy;     // empty: connect directly
    std::string no_proxy;  // hosts that bypass `proxy` (comma-separated), empty for none
    bool operator==(const ProxyChoice&) const = default;
};

// The proxy variables the choice depends on, read from the process environment.
EnvironmentMap proxy_environment();

// Schemes a proxy URL may have: http, https, socks4, socks4a, socks5, socks5h.
bool is_supported_proxy_url(std::string_view url);

// `request_scheme` is the scheme of the URL being fetched ("http" or "https").
// Environment rules: ALL_PROXY serves both schemes, HTTP_PROXY (ignored while
// REQUEST_METHOD is set, as a CGI program's request headers could set it) overrides it for
// http, HTTPS_PROXY for https; each upper-case name wins over its lower-case twin; an empty
// or unusable value counts as unset; a value without a scheme means http://. NO_PROXY (or
// no_proxy) applies to proxies that came from the environment.
ProxyChoice choose_proxy(const ProxySettings& settings, const EnvironmentMap& environment,
                         std::string_view request_scheme);

}  // namespace zenak
