// The URL record: schemes, serialization, origin and the URL API's getters.
#include "support/url.h"

#include <array>
#include <utility>

namespace zenak {

namespace {

struct SpecialScheme {
    std::string_view name;
    std::optional<uint16_t> default_port;
};

// "file" is listed without a port: it counts as special, yet default_port_for_scheme gives nothing
// for it, just as for an unknown scheme.
constexpr std::array<SpecialScheme, 6> k_special_schemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

std::string serialize_ipv6(const std::array<uint16_t, 8>& pieces) {
    // Compress the first longest run of two or more zero pieces.
    int compress = -1;
    // Starting at 1 keeps a lone zero piece from being compressed. The strict comparison below
    // lets the first of equally long runs win.
    int best_length = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int start = i;
        while (i < 8 && pieces[i] == 0) ++i;
        if (i - start > best_length) {
            best_length = i - start;
            compress = start;
        }
    }
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && pieces[i] == 0) continue;
        ignore_zero = false;
        if (i == compress) {
            // After an earlier piece its trailing ":" is already written, so one more completes
            // the "::"; at the start both are needed. 2001:db8:0:0:0:0:0:1 is built as
            // "2001:db8:", ":" and "1", and eight zero pieces give just "::".
            out += i == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        uint16_t piece = pieces[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int digit = (piece >> shift) & 0xF;
            // Leading zero digits are dropped, but the last digit is always written, so 0x0db8
            // gives "db8" and a zero piece outside the compressed run gives "0".
            if (digit != 0 || started || shift == 0) {
                out.push_back(k_hex[digit]);
                started = true;
            }
        }
        if (i != 7) out.push_back(':');
    }
    return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    for (const auto& special : k_special_schemes)
        if (special.name == scheme) return true;
    return false;
}

std::optional<uint16_t> default_port_for_scheme(std::string_view scheme) {
    for (const auto& special : k_special_schemes)
        if (special.name == scheme) return special.default_port;
    return std::nullopt;
}

std::string Host::serialize() const {
    switch (kind) {
        case HostKind::Ipv4:
            // The first octet is the highest byte: 0x7F000001 gives 127.0.0.1.
            return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 0xFF) + "." +
                   std::to_string((ipv4 >> 8) & 0xFF) + "." + std::to_string(ipv4 & 0xFF);
        case HostKind::Ipv6: return "[" + serialize_ipv6(ipv6) + "]";
        case HostKind::Domain:
        case HostKind::Opaque: return name;
        case HostKind::Empty: break;
    }
    return {};
}

bool Url::cannot_have_username_password_port() const {
    return !host || host->kind == HostKind::Empty || scheme == "file";
}

std::string Url::serialize_path() const {
    if (opaque_path) return *opaque_path;
    std::string out;
    // An empty list gives "", while a trailing empty segment gives a trailing slash: {"a", ""}
    // becomes "/a/".
    for (const auto& segment : path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string Url::href(Fragment include_fragment) const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a username still needs this part and gives ":secret@".
        if (has_credentials()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out.push_back('@');
        }
        out += host->serialize();
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Without "/." the path "//x" would read back as a host.
        out += "/.";
    }
    out += serialize_path();
    // A query that is present but empty still writes its "?", so href keeps the difference from an
    // absent one that get_search hides. The fragment works the same way.
    if (query) out += "?" + *query;
    if (fragment && include_fragment == Fragment::Include) out += "#" + *fragment;
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        auto inner = parse_url(serialize_path());
        if (inner.ok() && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
        return "null";
    }
    // "file" is left out although it is a special scheme, so its origin is "null".
    if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss") {
        std::string out = scheme + "://" + (host ? host->serialize() : std::string());
        // The record never stores a scheme's default port, so an https URL on 443 has no port in
        // its origin.
        if (port) out += ":" + std::to_string(*port);
        return out;
    }
    return "null";
}

std::string Url::get_protocol() const { return scheme + ":"; }

std::string Url::get_host() const {
    if (!host) return {};
    if (!port) return host->serialize();
    return host->serialize() + ":" + std::to_string(*port);
}

std::string Url::get_hostname() const { return host ? host->serialize() : std::string(); }

std::string Url::get_port() const { return port ? std::to_string(*port) : std::string(); }

std::string Url::get_search() const {
    if (!query || query->empty()) return {};
    return "?" + *query;
}

std::string Url::get_hash() const {
    if (!fragment || fragment->empty()) return {};
    return "#" + *fragment;
}

}  // namespace zenak
