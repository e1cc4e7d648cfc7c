// URL patterns. Input: a constructor string, then optionally a line feed and a URL to match,
// then optionally a line feed and a base URL for both.
//
// Properties: building and matching never crash; a pattern's normalised component strings,
// given back as a dictionary, build a pattern with the same strings (normalisation is
// idempotent); test() and exec() agree, on text and on a parsed URL alike; and any URL is
// matched by the pattern made of its own components with the pattern syntax escaped (where
// the component has a literal pattern at all). The
// origin-pattern wrapper that the grants use is driven with the same texts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "access/origin_pattern.h"
#include "fuzz_check.h"
#include "support/url.h"
#include "support/urlpattern.h"

namespace {

using namespace zenak;

// Backtracking makes some patterns exponential in the input length (as in any ECMAScript
// engine), so wide-open patterns are only matched against short inputs.
constexpr std::size_t k_max_match_input = 128;
constexpr int k_max_open_parts = 4;

std::array<const std::string*, 8> components(const UrlPattern& p) {
    return {&p.protocol(), &p.username(), &p.password(), &p.hostname(),
            &p.port(),     &p.pathname(), &p.search(),   &p.hash()};
}

// A dictionary's search and hash lose one leading "?" and "#"; escaped, they stay.
std::string keep_lead(const std::string& text, char lead) {
    return !text.empty() && text[0] == lead ? "\\" + text : text;
}

UrlPatternInit as_init(const UrlPattern& p) {
    UrlPatternInit init;
    init.protocol = p.protocol();
    init.username = p.username();
    init.password = p.password();
    init.hostname = p.hostname();
    init.port = p.port();
    init.pathname = p.pathname();
    init.search = keep_lead(p.search(), '?');
    init.hash = keep_lead(p.hash(), '#');
    return init;
}

bool cheap_to_match(const UrlPattern& p) {
    if (p.has_regexp_groups()) return false;
    int open = 0;
    for (const std::string* text : components(p))
        for (char c : *text) open += c == '*' || c == ':' || c == '+' || c == '{';
    return open <= k_max_open_parts;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

void check_normalisation_is_stable(const UrlPattern& pattern, UrlPatternOptions options) {
    auto rebuilt = create_url_pattern_from_init(as_init(pattern), options);
    if (!rebuilt.ok()) std::fprintf(stderr, "rebuild failed: %s\n", rebuilt.error().text().c_str());
    ZENAK_FUZZ_CHECK(rebuilt.ok());
    const auto before = components(pattern);
    const auto after = components(*rebuilt);
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The default port is dropped by comparing the protocol as written, before it is
        // lower-cased: "httPs://h:443" keeps port "443", which its normalised form then drops.
        // That is the standard's order, not a fault.
        const auto default_port = default_port_for_scheme(pattern.protocol());
        if (i == 4 && after[i]->empty() && default_port && *before[i] == std::to_string(*default_port)) continue;
        if (*before[i] != *after[i])
            std::fprintf(stderr, "component %zu: '%s' rebuilds as '%s'\n", i, before[i]->c_str(), after[i]->c_str());
        ZENAK_FUZZ_CHECK(*before[i] == *after[i]);
    }
}

void check_matching(const UrlPattern& pattern, std::string_view input, std::optional<std::string_view> base) {
    if (input.size() > k_max_match_input || !cheap_to_match(pattern)) return;
    const std::string text(input);
    auto tested = pattern.test(text, base);
    auto executed = pattern.exec(text, base);
    ZENAK_FUZZ_CHECK(tested.ok() && executed.ok());
    ZENAK_FUZZ_CHECK(*tested == executed->has_value());

    std::optional<Url> base_url;
    if (base) {
        auto parsed_base = parse_url(*base);
        if (!parsed_base.ok()) return;
        base_url = std::move(parsed_base).value();
    }
    auto url = parse_url(input, base_url ? &*base_url : nullptr);
    if (url.ok()) {
        ZENAK_FUZZ_CHECK(pattern.test(*url) == *tested);
    } else {
        ZENAK_FUZZ_CHECK(!*tested);
    }
}

void check_url_matches_its_escaped_self(std::string_view input) {
    auto url = parse_url(input);
    if (!url.ok()) return;
    UrlPatternInit init;
    init.protocol = escaped(url->scheme);
    init.username = escaped(url->username);
    init.password = escaped(url->password);
    // Hostname patterns are canonicalised as domains whatever the protocol, so an opaque
    // host (a non-special URL's, which may hold "%" and other text a domain may not) has no
    // literal pattern; a wildcard stands in for it.
    init.hostname = url->is_special() ? escaped(url->get_hostname()) : "*";
    init.port = url->get_port();
    init.pathname = escaped(url->serialize_path());
    auto escaped_part = [](const std::optional<std::string>& part, char lead) {
        return keep_lead(escaped(part.value_or("")), lead);
    };
    // Search patterns are encoded with the special-query set whatever the protocol, which
    // turns "'" into "%27"; a non-special URL keeps "'" in its query, so such a query has no
    // literal pattern either.
    const bool query_has_literal = url->is_special() || url->query.value_or("").find('\'') == std::string::npos;
    init.search = query_has_literal ? escaped_part(url->query, '?') : "*";
    init.hash = escaped_part(url->fragment, '#');
    auto pattern = UrlPattern::create(init);
    if (!pattern.ok())
        std::fprintf(stderr, "pattern of %s fails: %s\n", url->href().c_str(), pattern.error().text().c_str());
    ZENAK_FUZZ_CHECK(pattern.ok());
    if (!pattern->test(*url)) std::fprintf(stderr, "%s does not match its own pattern\n", url->href().c_str());
    ZENAK_FUZZ_CHECK(pattern->test(*url));
    auto by_text = pattern->test(url->href());
    ZENAK_FUZZ_CHECK(by_text.ok() && *by_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::as_text(data, size);
    const std::string_view pattern_text = fuzz::take_line(rest);
    const bool has_input = !rest.empty();
    const std::string_view input = fuzz::take_line(rest);
    const std::optional<std::string_view> base = rest.empty() ? std::nullopt : std::optional(rest);

    for (bool ignore_case : {false, true}) {
        const UrlPatternOptions options{ignore_case};
        auto pattern = UrlPattern::create(std::string(pattern_text), base, options);
        if (!pattern.ok()) {
            ZENAK_FUZZ_CHECK(!pattern.error().text().empty());
            continue;
        }
        check_normalisation_is_stable(*pattern, options);
        if (has_input) check_matching(*pattern, input, base);
    }

    if (auto origin = OriginPattern::parse(pattern_text);
        origin.ok() && has_input && cheap_to_match(origin->pattern()) && input.size() <= k_max_match_input) {
        (void)origin->accepts(input);
    }
    if (has_input) check_url_matches_its_escaped_self(input);
    return 0;
}
