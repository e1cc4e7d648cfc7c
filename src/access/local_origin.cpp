#include "access/local_origin.h"

#include "support/url.h"

namespace zenak {

CallOrigin classify_origin(std::string_view origin_url, const LocalOriginRules& rules) {
    auto url = parse_url(origin_url);
    if (!url.ok()) return CallOrigin::remote(std::string(origin_url));

    if (url->scheme == "shell" && url->host && url->host->serialize() == "localhost") return CallOrigin::local();

    // A relative reference from the base to the URL exists only between URLs of one scheme,
    // host and port, and only from a base that has a hierarchical path.
    if (auto base = parse_url(rules.base_url); base.ok() && !base->has_opaque_path()) {
        if (base->scheme == url->scheme && base->host == url->host && base->port == url->port)
            return CallOrigin::local();
    }

    for (const auto& scheme : rules.app_schemes) {
        if (url->scheme == scheme) return CallOrigin::local();
    }
    return CallOrigin::remote(std::string(origin_url));
}

}  // namespace zenak
