/*
 * Turns the literal text of one URL component into the form the URL parser would give it. Most
 * functions run the parser on the value, usually from a single parser state over a scratch Url,
 * and read back the field that state fills. A parser failure becomes an error that quotes the
 * value. The functions share no state, so they can be called in any order.
 */
#include "support/url.h"
#include "support/urlpattern_detail.h"

namespace zenak::urlpattern_detail {

namespace {

Error invalid(std::string_view component, std::string_view value) {
    return Error("invalid URL pattern: " + std::string(component) + " \"" + std::string(value) +
                 "\" cannot be canonicalized");
}

// The standard's dummy URL: a special URL whose host, path, query and fragment the
// component parsers replace.
Url dummy_url() {
    Url url;
    url.scheme = "https";
    url.host = Host{HostKind::Domain, "dummy.invalid", 0, {}};
    url.path = {""};
    return url;
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
    if (value.empty()) return std::string();
    auto parsed = parse_url(std::string(value) + "://dummy.invalid/");
    if (!parsed.ok()) return invalid("protocol", value);
    return parsed->scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
    // Encoding has no failure path here: "a@b" simply becomes "a%40b".
    return utf8_percent_encode(value, PercentEncodeSet::Userinfo);
}

Result<std::string> canonicalize_password(std::string_view value) {
    return utf8_percent_encode(value, PercentEncodeSet::Userinfo);
}

Result<std::string> canonicalize_hostname(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) return std::string();
    Url url = dummy_url();
    // The scheme matters because the parser treats the hosts of special schemes as domains and
    // other hosts as opaque text.
    if (protocol && !protocol->empty()) url.scheme = std::string(*protocol);
    if (!parse_url_with_state_override(value, url, UrlParserState::Hostname).ok()) return invalid("hostname", value);
    return url.host ? url.host->serialize() : std::string();
}

// Checks the characters but not the shape of the address, so a fragment such as "[::AB" passes and
// gives "[::ab".
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    for (char c : value) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':') return invalid("hostname", value);
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
    }
    return result;
}

Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) return std::string();
    // No scheme unless one is given: a port equal to some scheme's default is kept.
    Url url;
    if (protocol && !protocol->empty()) url.scheme = std::string(*protocol);
    if (!parse_url_with_state_override(value, url, UrlParserState::Port).ok()) return invalid("port", value);
    // With protocol "https" the parser drops "443" as the default port and the result is empty;
    // with no protocol it stays "443".
    return url.port ? std::to_string(*url.port) : std::string();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    bool leading_slash = value.front() == '/';
    // A relative pathname is given a throw-away first segment so that "." and ".." at its
    // start are not resolved against the root.
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    Url url = dummy_url();
    // The dummy's path holds one empty segment, and the parser appends to it, so "/a" would
    // otherwise come out as "//a".
    url.path.clear();
    if (!parse_url_with_state_override(modified, url, UrlParserState::PathStart).ok())
        return invalid("pathname", value);
    std::string result = url.serialize_path();
    // Removes the two characters of "/-" again. A value such as "a/../.." climbs past the added
    // segment and leaves just "/", where substr(2) would throw, hence the size test.
    if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
    return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    Url url;
    url.opaque_path = std::string();
    if (!parse_url_with_state_override(value, url, UrlParserState::OpaquePath).ok()) return invalid("pathname", value);
    return url.serialize_path();
}

Result<std::string> canonicalize_search(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = dummy_url();
    url.query = std::string();
    if (!parse_url_with_state_override(value, url, UrlParserState::Query).ok()) return invalid("search", value);
    return url.query.value_or(std::string());
}

Result<std::string> canonicalize_hash(std::string_view value) {
    if (value.empty()) return std::string();
    Url url = dummy_url();
    url.fragment = std::string();
    if (!parse_url_with_state_override(value, url, UrlParserState::Fragment).ok()) return invalid("hash", value);
    return url.fragment.value_or(std::string());
}

}  // namespace zenak::urlpattern_detail
