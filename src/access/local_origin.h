// Where a call comes from: the application's own (local) content, or a remote page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/call_origin.h"
#include "support/url.h"

namespace zenak {

// The application's own asset origin.
inline constexpr std::string_view k_app_asset_origin = "shell://localhost";

struct LocalOriginRules {
    // The configured front-end URL when there is one, else the asset origin.
    std::string base_url{k_app_asset_origin};
    // Custom schemes registered by the application beyond the built-in ones.
    std::vector<std::string> app_schemes;
};

// Local when the URL has the scheme and domain of the asset origin, or lies under the base URL
// (same scheme, host and port), or has one of the application's own schemes; remote otherwise
// (also when it does not parse).
CallOrigin classify_origin(std::string_view origin_url, const LocalOriginRules& rules);

// The same rules with the base URL parsed once: routing classifies the origin of every call.
class LocalOrigins {
public:
    explicit LocalOrigins(LocalOriginRules rules = {});

    // classify_origin(origin_url, rules).
    CallOrigin classify(std::string_view origin_url) const;

private:
    LocalOriginRules m_rules;
    // The base URL, when it parses and has a hierarchical path: only then can a URL lie under it.
    std::optional<Url> m_base;
};

}  // namespace zenak
