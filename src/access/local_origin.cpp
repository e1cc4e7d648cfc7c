#include "access/local_origin.h"

#include "support/url.h"

namespace zenak {

CallOrigin classify_origin(std::string_view origin_url, const LocalOriginRules& rules) {
    return LocalOrigins(rules).classify(origin_url);
}

LocalOrigins::LocalOrigins(LocalOriginRules rules) : m_rules(std::move(rules)) {
    if (auto base = parse_url(m_rules.base_url); base.ok() && !base->has_opaque_path())
        m_base = std::move(base).value();
}

CallOrigin LocalOrigins::classify(std::string_view origin_url) const {
    auto url = parse_url(origin_url);
    if (!url.ok()) return CallOrigin::remote(std::string(origin_url));

    if (url->scheme == "shell" && url->host && url->host->serialize() == "localhost") return CallOrigin::local();

    // A relative reference from the base to the URL exists only between URLs of one scheme,
    // host and port, and only from a base that has a hierarchical path.
    if (m_base && m_base->scheme == url->scheme && m_base->host == url->host && m_base->port == url->port)
        return CallOrigin::local();

    for (const auto& scheme : m_rules.app_schemes) {
        if (url->scheme == scheme) return CallOrigin::local();
    }
    return CallOrigin::remote(std::string(origin_url), std::move(url).value());
}

}  // namespace zenak
