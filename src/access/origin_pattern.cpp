/*
 * Turns a constructor string into a compiled URL pattern and tests calling URLs against it. The
 * component strings are widened before compilation, so the pattern is compiled only once.
 */
#include "access/origin_pattern.h"

#include "support/url.h"
#include "support/urlpattern.h"

namespace zenak {

Result<OriginPattern> OriginPattern::parse(std::string_view text) {
    UrlPatternInit init = ZENAK_TRY(parse_url_pattern_constructor_string(text));
    // There is no base URL to complete a relative pattern from.
    if (!init.protocol) return Error("origin pattern has no scheme: " + std::string(text));
    auto empty_or_absent = [](const std::optional<std::string>& value) { return !value || value->empty(); };
    if (empty_or_absent(init.search)) init.search = "*";
    if (empty_or_absent(init.hash)) init.hash = "*";
    if (empty_or_absent(init.pathname) || *init.pathname == "/") init.pathname = "*";
    // An absent component compiles as a wildcard under the URL Pattern standard, so without this a
    // page on port 8443 of the same host would be accepted too.
    if (init.hostname && !init.port) init.port = std::string();
    UrlPattern pattern = ZENAK_TRY(create_url_pattern_from_init(init));
    return OriginPattern(std::string(text), std::make_shared<const UrlPattern>(std::move(pattern)));
}

bool OriginPattern::accepts(std::string_view url) const {
    auto parsed = parse_url(url);
    return parsed.ok() && accepts(*parsed);
}

bool OriginPattern::accepts(const Url& url) const { return m_pattern->test(url); }

}  // namespace zenak
