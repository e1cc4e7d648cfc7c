// URL patterns as the WHATWG URL Pattern Standard defines them: a pattern for each of the
// eight URL components, built from a constructor string ("https://*.example.com/:id") or a
// dictionary of component patterns, optionally against a base URL, and matched against URLs.
//
// Text in and out is UTF-8. Every place where the standard throws a TypeError returns an
// Error here. Regular-expression groups use the engine of support/regexp.h and share its
// limits (no Unicode property escapes, ASCII-only case folding).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/regexp.h"
#include "support/result.h"

namespace zenak {

struct Url;

// The URLPatternInit dictionary: each member, when present, is a component (pattern text
// when building a pattern, URL text when matching).
struct UrlPatternInit {
    std::optional<std::string> protocol;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> hostname;
    std::optional<std::string> port;
    std::optional<std::string> pathname;
    std::optional<std::string> search;
    std::optional<std::string> hash;
    std::optional<std::string> base_url;

    bool operator==(const UrlPatternInit&) const = default;
};

// A URL (as text) or a dictionary of components.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternOptions {
    // Applies to the pathname, search and hash components.
    bool ignore_case = false;
};

struct UrlPatternComponentResult {
    std::string input;
    // Group names in pattern order with their values; a group that took no part in the
    // match has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
    std::vector<UrlPatternInput> inputs;
    UrlPatternComponentResult protocol;
    UrlPatternComponentResult username;
    UrlPatternComponentResult password;
    UrlPatternComponentResult hostname;
    UrlPatternComponentResult port;
    UrlPatternComponentResult pathname;
    UrlPatternComponentResult search;
    UrlPatternComponentResult hash;
};

// One compiled component: its normalised pattern string and the regular expression that
// decides a match.
struct UrlPatternComponent {
    std::string pattern_string;
    Regexp regexp;
    // The name of each group, with the capture index of the regular expression it reads.
    std::vector<std::pair<std::string, std::size_t>> groups;
    bool has_regexp_groups = false;

    // The captures of a match of `input` (UTF-8), or nothing.
    std::optional<UrlPatternComponentResult> exec(std::string_view input) const;
    // Whether `input` (UTF-8) matches, without building the captures: the access check asks
    // this on every command call.
    bool matches(std::string_view input) const;
};

class UrlPattern {
public:
    // new URLPattern(input, baseURL, options). A string input is a constructor string; it
    // needs a protocol or a base URL. A dictionary input takes no base URL argument (its
    // own baseURL member serves).
    static Result<UrlPattern> create(const UrlPatternInput& input,
                                     std::optional<std::string_view> base_url = std::nullopt,
                                     UrlPatternOptions options = {});

    // pattern.test(input, baseURL); fails where exec fails.
    Result<bool> test(const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;
    // pattern.exec(input, baseURL): the match, or nothing when the input does not match or
    // is not a valid URL. Fails only for a dictionary input given together with a base URL.
    Result<std::optional<UrlPatternResult>> exec(const UrlPatternInput& input,
                                                 std::optional<std::string_view> base_url = std::nullopt) const;
    // Matching a parsed URL record.
    std::optional<UrlPatternResult> exec(const Url& url) const;
    // The same answer as exec(url).has_value(), without building the result.
    bool test(const Url& url) const;

    const std::string& protocol() const { return m_components[0].pattern_string; }
    const std::string& username() const { return m_components[1].pattern_string; }
    const std::string& password() const { return m_components[2].pattern_string; }
    const std::string& hostname() const { return m_components[3].pattern_string; }
    const std::string& port() const { return m_components[4].pattern_string; }
    const std::string& pathname() const { return m_components[5].pattern_string; }
    const std::string& search() const { return m_components[6].pattern_string; }
    const std::string& hash() const { return m_components[7].pattern_string; }
    bool has_regexp_groups() const;

private:
    friend Result<UrlPattern> create_url_pattern_from_init(const UrlPatternInit& init, UrlPatternOptions options);
    explicit UrlPattern(std::vector<UrlPatternComponent> components) : m_components(std::move(components)) {}
    std::optional<UrlPatternResult> match_components(std::vector<UrlPatternInput> inputs,
                                                     const UrlPatternInit& values) const;

    // In component order: protocol, username, password, hostname, port, pathname, search, hash.
    std::vector<UrlPatternComponent> m_components;
};

// The standard's "parse a constructor string": the components a constructor string names,
// as pattern text, before defaults and canonicalisation.
Result<UrlPatternInit> parse_url_pattern_constructor_string(std::string_view input);

// Builds a pattern from an already parsed dictionary, the standard's create step for a
// dictionary input (absent components become "*").
Result<UrlPattern> create_url_pattern_from_init(const UrlPatternInit& init, UrlPatternOptions options = {});

}  // namespace zenak
