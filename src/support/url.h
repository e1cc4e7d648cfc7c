// URLs as the WHATWG URL Standard defines them: the URL record, the basic URL parser
// (including its state-override entry point), the serializer, the URL API's component
// getters, origins, hosts and percent-encoding.
//
// Text in and out is UTF-8. Invalid UTF-8 in parser input is read as U+FFFD, like a
// lone surrogate in a JavaScript string.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace zenak {

// ---------------------------------------------------------------------------------------
// Percent-encoding

// The standard's percent-encode sets; each contains the one before it, except where noted.
enum class PercentEncodeSet {
    C0Control,                      // C0 controls and code points above U+007E
    Fragment,                       // C0Control + space " < > `
    Query,                          // C0Control + space " # < >
    SpecialQuery,                   // Query + '
    Path,                           // Query + ? ^ ` { }
    Userinfo,                       // Path + / : ; = @ [ \ ] |
    Component,                      // Userinfo + $ % & + ,
    ApplicationXWwwFormUrlencoded,  // Component + ! ' ( ) ~
};

// True when the code point is in the set (every code point above U+007E is in all of them).
bool in_percent_encode_set(char32_t code_point, PercentEncodeSet set);

// UTF-8 percent-encodes each code point of `input` (UTF-8) that is in `set`. With
// `space_as_plus`, U+0020 becomes "+" (the form-urlencoded serializer's choice).
enum class SpaceEncoding { Percent, Plus };
std::string utf8_percent_encode(std::string_view input, PercentEncodeSet set,
                                SpaceEncoding space = SpaceEncoding::Percent);

// Percent-decodes bytes: each "%" followed by two hex digits becomes that byte; anything
// else, including a malformed "%" sequence, is kept as it stands. The result may not be UTF-8.
std::string percent_decode(std::string_view input);

// ---------------------------------------------------------------------------------------
// Schemes

// http, https, ws, wss, ftp and file.
bool is_special_scheme(std::string_view scheme);

// 80 for http and ws, 443 for https and wss, 21 for ftp; nothing for every other scheme.
std::optional<uint16_t> default_port_for_scheme(std::string_view scheme);

// ---------------------------------------------------------------------------------------
// Hosts

enum class HostKind {
    Domain,  // an ASCII domain, lower-cased, after domain-to-ASCII
    Ipv4,
    Ipv6,
    Opaque,  // a non-special URL's host: percent-encoded text, never empty
    Empty,   // the empty host ("file:///x" or "foo://")
};

struct Host {
    HostKind kind = HostKind::Empty;
    std::string name;                // Domain and Opaque hosts
    uint32_t ipv4 = 0;               // Ipv4 hosts
    std::array<uint16_t, 8> ipv6{};  // Ipv6 hosts, pieces in order

    // The host serializer: "1.2.3.4", "[::1]", the domain or opaque text, "" for empty.
    std::string serialize() const;

    bool operator==(const Host&) const = default;
};

// Whether the host parser must treat its input as an opaque host (non-special URL).
enum class HostParsing { Special, Opaque };

// The host parser. Input is UTF-8 and not yet percent-decoded.
Result<Host> parse_host(std::string_view input, HostParsing mode = HostParsing::Special);

// The standard's domain to ASCII (UTS 46 ToASCII, non-transitional, without the STD3
// and hyphen checks and without DNS length limits). Input is UTF-8.
Result<std::string> domain_to_ascii(std::string_view domain);

// ---------------------------------------------------------------------------------------
// The URL record

struct Url {
    std::string scheme;    // ASCII lower case, without ":"
    std::string username;  // percent-encoded
    std::string password;  // percent-encoded
    std::optional<Host> host;
    std::optional<uint16_t> port;  // never the scheme's default port
    // A URL has either an opaque path (e.g. "mailto:x", "data:...") or a list of segments.
    std::optional<std::string> opaque_path;
    std::vector<std::string> path;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    bool is_special() const { return is_special_scheme(scheme); }
    bool has_opaque_path() const { return opaque_path.has_value(); }
    bool has_credentials() const { return !username.empty() || !password.empty(); }
    // True for a URL without host, with the empty host, or with the scheme "file".
    bool cannot_have_username_password_port() const;

    // The URL serializer (the href); Fragment::Exclude leaves out "#" and the fragment.
    enum class Fragment { Include, Exclude };
    std::string href(Fragment fragment = Fragment::Include) const;

    // The URL path serializer: the opaque path, or "/" before each segment.
    std::string serialize_path() const;

    // The serialized origin: "scheme://host[:port]" for http(s), ws(s), ftp and for blob:
    // URLs whose path is such a URL; "null" for every other (opaque) origin.
    std::string origin() const;

    // The URL API's getters.
    std::string get_protocol() const;  // scheme + ":"
    std::string get_username() const { return username; }
    std::string get_password() const { return password; }
    std::string get_host() const;      // host, plus ":" and the port when there is one
    std::string get_hostname() const;  // host only
    std::string get_port() const;      // "" without port
    std::string get_pathname() const { return serialize_path(); }
    std::string get_search() const;  // "" when the query is absent or empty, else "?" + query
    std::string get_hash() const;    // "" when the fragment is absent or empty, else "#" + fragment

    bool operator==(const Url&) const = default;
};

// Parses `input` (UTF-8) as an absolute URL or, given `base`, as a reference relative to it.
// Failures carry a short text such as "relative URL without a base".
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// ---------------------------------------------------------------------------------------
// The basic URL parser with a state override

// The states of the basic URL parser.
enum class UrlParserState {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Hostname,
    Port,
    File,
    FileHost,
    FileSlash,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Runs the basic URL parser on `input` starting in `state_override`, modifying `url` in
// place, as the URL API's setters and the URL Pattern component canonicalizers do. The
// input is not trimmed of leading or trailing C0 controls and spaces (tabs and newlines are
// still removed). Some inputs end the run early without changing `url` and without an
// error (e.g. a scheme change between special and non-special). On an error `url` may
// be partly modified.
Result<void> parse_url_with_state_override(std::string_view input, Url& url, UrlParserState state_override,
                                           const Url* base = nullptr);

}  // namespace zenak
