/*
 * Builds URL patterns and matches URLs against them. Creation turns a constructor string or a
 * dictionary into one dictionary, merges in the base URL, fills the gaps with "*" and compiles
 * eight components in a fixed order. Matching reduces its input to eight plain strings, either
 * through the same merging step or from a parsed URL, and runs them against the components one by
 * one. Both sides address components by index, so the order of compilation, the arrays used in
 * matching and the accessors of the class have to agree.
 */
#include "support/urlpattern.h"

#include <algorithm>

#include "support/url.h"
#include "support/urlpattern_detail.h"

namespace zenak {

namespace {

using namespace urlpattern_detail;

// Selects how values are treated: as pattern text, where anything taken from a base URL needs
// escaping, or as URL text, where values are canonicalised instead.
enum class InitType { pattern, url };

// Text from a base URL is literal, so for a pattern its syntax characters are escaped; otherwise
// the ":b" in a base path "/a:b" would be read as a named group.
std::string process_base_url_string(std::string_view input, InitType type) {
    if (type != InitType::pattern) return std::string(input);
    return encode_utf8(escape_pattern_string(decode_utf8(input)));
}

// Pattern text may also start with an escaped slash or a group that opens with one, so "\/x" and
// "{/x}" count as absolute for a pattern but not for a URL.
bool is_absolute_pathname(std::string_view input, InitType type) {
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::url) return false;
    if (input.size() < 2) return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// The standard's "process a URLPatternInit" for the two uses: building a pattern (values
// are pattern text and are not canonicalised) and matching (values are URL text and are).
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type, const UrlPatternInit& defaults) {
    UrlPatternInit result = defaults;
    // The base URL is consumed here: its parts are merged into the other members, and the result
    // never carries one itself.
    result.base_url.reset();
    std::optional<Url> base_url;
    if (init.base_url) {
        auto parsed = parse_url(*init.base_url);
        if (!parsed.ok()) return Error("invalid URL pattern: invalid base URL");
        base_url = std::move(parsed).value();
        const Url& base = *base_url;
        if (!init.protocol) result.protocol = process_base_url_string(base.scheme, type);
        // Credentials are inherited only when matching. A pattern built on a base URL with a user
        // name leaves username unset, and it later becomes "*".
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username) {
            result.username = process_base_url_string(base.username, type);
        }
        if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
            !init.password) {
            result.password = process_base_url_string(base.password, type);
        }
        if (!init.protocol && !init.hostname) {
            result.hostname = process_base_url_string(base.host ? base.host->serialize() : std::string(), type);
        }
        if (!init.protocol && !init.hostname && !init.port) {
            // A part the base URL lacks is inherited as an empty string rather than left unset, so
            // the create step does not widen it to "*".
            result.port = base.port ? std::to_string(*base.port) : std::string();
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
            result.pathname = process_base_url_string(base.serialize_path(), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
            result.search = process_base_url_string(base.query.value_or(std::string()), type);
        }
        if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
            result.hash = process_base_url_string(base.fragment.value_or(std::string()), type);
        }
    }
    bool pattern = type == InitType::pattern;
    // From here the dictionary's own values replace defaults and inherited ones. Protocol has to
    // come first, because hostname, port and pathname read result.protocol to choose their
    // canonical form.
    if (init.protocol) {
        std::string stripped = *init.protocol;
        if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
        result.protocol = pattern ? stripped : ZENAK_TRY(canonicalize_protocol(stripped));
    }
    if (init.username) result.username = pattern ? *init.username : ZENAK_TRY(canonicalize_username(*init.username));
    if (init.password) result.password = pattern ? *init.password : ZENAK_TRY(canonicalize_password(*init.password));
    if (init.hostname) {
        result.hostname =
            pattern ? *init.hostname
                    : ZENAK_TRY(canonicalize_hostname(*init.hostname, std::string_view(result.protocol.value_or(""))));
    }
    if (init.port) {
        result.port = pattern
                          ? *init.port
                          : ZENAK_TRY(canonicalize_port(*init.port, std::string_view(result.protocol.value_or(""))));
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative pathname replaces what follows the last slash of the base path: "c" against
        // "/a/b" gives "/a/c". An opaque base path has no such directory, so the pathname then
        // stays as given.
        if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
            // The base path is escaped before joining, while the dictionary's own pathname keeps
            // its pattern syntax.
            std::string base_path = process_base_url_string(base_url->serialize_path(), type);
            auto slash = base_path.rfind('/');
            if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
        }
        if (!pattern) {
            std::string protocol = result.protocol.value_or("");
            // With no protocol known, the path is canonicalised as for a special scheme.
            pathname = (protocol.empty() || is_special_scheme(protocol))
                           ? ZENAK_TRY(canonicalize_pathname(pathname))
                           : ZENAK_TRY(canonicalize_opaque_pathname(pathname));
        }
        result.pathname = std::move(pathname);
    }
    if (init.search) {
        std::string stripped = *init.search;
        if (!stripped.empty() && stripped.front() == '?') stripped.erase(0, 1);
        result.search = pattern ? stripped : ZENAK_TRY(canonicalize_search(stripped));
    }
    if (init.hash) {
        std::string stripped = *init.hash;
        if (!stripped.empty() && stripped.front() == '#') stripped.erase(0, 1);
        result.hash = pattern ? stripped : ZENAK_TRY(canonicalize_hash(stripped));
    }
    return result;
}

// Recognises a bracketed host from its first characters, also behind a group or an escape, as in
// "{[" or "\[". Text shorter than two characters is never taken for one.
bool is_ipv6_hostname_pattern(std::string_view input) {
    if (input.size() < 2) return false;
    if (input[0] == '[') return true;
    return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

}  // namespace

Result<UrlPattern> create_url_pattern_from_init(const UrlPatternInit& init, UrlPatternOptions options) {
    UrlPatternInit processed = ZENAK_TRY(process_init(init, InitType::pattern, UrlPatternInit{}));
    for (auto* member : {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
                         &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
        // Only absent members become wildcards; one that is present but empty stays empty.
        if (!*member) *member = "*";
    }
    // Under the URL Standard a parsed URL drops its scheme's default port, and matching turns a
    // missing port into an empty string. Protocol "https" with port "443" therefore has to become
    // an empty port, or it could not match such URLs. The test reads the protocol as text, before
    // it is compiled.
    if (is_special_scheme(*processed.protocol)) {
        auto default_port = default_port_for_scheme(*processed.protocol);
        if (default_port && *processed.port == std::to_string(*default_port)) processed.port = std::string();
    }

    std::vector<UrlPatternComponent> components;
    components.reserve(8);
    // The order of these calls fixes the index of each component, which matching and the accessors
    // rely on.
    components.push_back(ZENAK_TRY(compile_component(*processed.protocol, canonicalize_protocol, default_options())));
    components.push_back(ZENAK_TRY(compile_component(*processed.username, canonicalize_username, default_options())));
    components.push_back(ZENAK_TRY(compile_component(*processed.password, canonicalize_password, default_options())));
    if (is_ipv6_hostname_pattern(*processed.hostname)) {
        components.push_back(
            ZENAK_TRY(compile_component(*processed.hostname, canonicalize_ipv6_hostname, hostname_options())));
    } else {
        // The callback takes a single argument, so the hostname is canonicalised here without the
        // protocol that process_init passes; the port below is handled the same way.
        EncodingCallback hostname = [](std::string_view value) { return canonicalize_hostname(value); };
        components.push_back(ZENAK_TRY(compile_component(*processed.hostname, hostname, hostname_options())));
    }
    EncodingCallback port = [](std::string_view value) { return canonicalize_port(value); };
    components.push_back(ZENAK_TRY(compile_component(*processed.port, port, default_options())));

    PatternOptions compile_options = default_options();
    compile_options.ignore_case = options.ignore_case;
    // Asks the compiled protocol instead of comparing text, so a protocol pattern with wildcards
    // or groups can also select the special path rules. This needs components[0] to be in place
    // already.
    if (matches_special_scheme(components[0])) {
        PatternOptions path_options = pathname_options();
        // pathname_options() is a separate set of options, so the case flag has to be copied into
        // it as well.
        path_options.ignore_case = options.ignore_case;
        components.push_back(ZENAK_TRY(compile_component(*processed.pathname, canonicalize_pathname, path_options)));
    } else {
        components.push_back(
            ZENAK_TRY(compile_component(*processed.pathname, canonicalize_opaque_pathname, compile_options)));
    }
    components.push_back(ZENAK_TRY(compile_component(*processed.search, canonicalize_search, compile_options)));
    components.push_back(ZENAK_TRY(compile_component(*processed.hash, canonicalize_hash, compile_options)));
    return UrlPattern(std::move(components));
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInput& input, std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
    if (const auto* text = std::get_if<std::string>(&input)) {
        UrlPatternInit init = ZENAK_TRY(parse_url_pattern_constructor_string(*text));
        // Only the string form is checked for this; a dictionary without a protocol is accepted
        // and gets "*".
        if (!base_url && !init.protocol) return Error("invalid URL pattern: a relative pattern needs a base URL");
        // Stored in the dictionary so that the string form takes the same merging path as a
        // dictionary with its own base URL.
        if (base_url) init.base_url = std::string(*base_url);
        return create_url_pattern_from_init(init, options);
    }
    if (base_url) return Error("invalid URL pattern: a base URL is given with a dictionary");
    return create_url_pattern_from_init(std::get<UrlPatternInit>(input), options);
}

bool UrlPattern::has_regexp_groups() const {
    return std::any_of(m_components.begin(), m_components.end(),
                       [](const UrlPatternComponent& component) { return component.has_regexp_groups; });
}

Result<bool> UrlPattern::test(const UrlPatternInput& input, std::optional<std::string_view> base_url) const {
    auto result = ZENAK_TRY(exec(input, base_url));
    return result.has_value();
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInput& input,
                                                         std::optional<std::string_view> base_url) const {
    // Copied up front so that a match can report the inputs as the caller gave them, before any
    // parsing or canonicalisation.
    std::vector<UrlPatternInput> inputs{input};
    if (const auto* init = std::get_if<UrlPatternInit>(&input)) {
        if (base_url) return Error("invalid URL pattern input: a base URL is given with a dictionary");
        UrlPatternInit empty;
        // Unlike in creation, the defaults are empty strings: a component missing from the input
        // is matched as empty text, not as a wildcard.
        empty.protocol = empty.username = empty.password = empty.hostname = empty.port = empty.pathname = empty.search =
            empty.hash = std::string();
        auto values = process_init(*init, InitType::url, empty);
        // Values that cannot be processed, such as an invalid base URL, count as no match and not
        // as an Error.
        if (!values.ok()) return std::optional<UrlPatternResult>();
        return match_components(std::move(inputs), *values);
    }
    std::optional<Url> base;
    if (base_url) {
        auto parsed = parse_url(*base_url);
        if (!parsed.ok()) return std::optional<UrlPatternResult>();
        base = std::move(parsed).value();
        inputs.emplace_back(std::string(*base_url));
    }
    // The base is passed by pointer, so it lives in the enclosing scope until parsing is done.
    auto url = parse_url(std::get<std::string>(input), base ? &*base : nullptr);
    if (!url.ok()) return std::optional<UrlPatternResult>();
    auto result = exec(*url);
    // The overload for a parsed URL leaves inputs empty, so they are filled in here, with the base
    // URL second when there is one.
    if (result) result->inputs = std::move(inputs);
    return result;
}

// A missing host, port, query or fragment becomes an empty string, so a component pattern has to
// accept empty text for such a URL to match.
std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
    UrlPatternInit values;
    values.protocol = url.scheme;
    values.username = url.username;
    values.password = url.password;
    values.hostname = url.host ? url.host->serialize() : std::string();
    values.port = url.port ? std::to_string(*url.port) : std::string();
    values.pathname = url.serialize_path();
    values.search = url.query.value_or(std::string());
    values.hash = url.fragment.value_or(std::string());
    return match_components({}, values);
}

// Has to feed the components the same strings as exec(url), in the same order, or the two answers
// drift apart. Stopping at the first mismatch also avoids serialising the host and path when an
// earlier component already rules the URL out.
bool UrlPattern::test(const Url& url) const {
    if (!m_components[0].matches(url.scheme) || !m_components[1].matches(url.username) ||
        !m_components[2].matches(url.password))
        return false;
    if (!m_components[3].matches(url.host ? url.host->serialize() : std::string())) return false;
    if (!m_components[4].matches(url.port ? std::to_string(*url.port) : std::string())) return false;
    if (!m_components[5].matches(url.serialize_path())) return false;
    return m_components[6].matches(url.query.value_or(std::string())) &&
           m_components[7].matches(url.fragment.value_or(std::string()));
}

std::optional<UrlPatternResult> UrlPattern::match_components(std::vector<UrlPatternInput> inputs,
                                                             const UrlPatternInit& values) const {
    const std::optional<std::string>* members[] = {&values.protocol, &values.username, &values.password,
                                                   &values.hostname, &values.port,     &values.pathname,
                                                   &values.search,   &values.hash};
    UrlPatternResult result;
    result.inputs = std::move(inputs);
    UrlPatternComponentResult* outputs[] = {&result.protocol, &result.username, &result.password, &result.hostname,
                                            &result.port,     &result.pathname, &result.search,   &result.hash};
    // Both arrays follow the order of m_components, and a new component would need a place in each
    // as well as a higher bound here. One mismatch discards the whole result, including groups
    // already captured.
    for (std::size_t i = 0; i < 8; ++i) {
        auto component = m_components[i].exec(members[i]->value_or(std::string()));
        if (!component) return std::nullopt;
        *outputs[i] = std::move(*component);
    }
    return result;
}

}  // namespace zenak
