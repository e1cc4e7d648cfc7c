/*
 * Joins an origin's parts into one string, leaving out a port that adds nothing.
 */
#include "platform/macos/frame_origin.h"

#include "support/url.h"

namespace zenak::platform::macos {

std::string frame_origin_url(std::string_view protocol, std::string_view host, long port) {
    if (protocol.empty() || host.empty()) return "null";
    std::string out(protocol);
    out += "://";
    // A colon marks IPv6: "::1" becomes "[::1]", while "[::1]" stays as it is.
    const bool bare_ipv6 = host.find(':') != std::string_view::npos && host.front() != '[';
    if (bare_ipv6) out += '[';
    out += host;
    if (bare_ipv6) out += ']';
    const auto default_port = default_port_for_scheme(protocol);
    // A scheme with no known default keeps any positive port.
    if (port > 0 && !(default_port && *default_port == port)) out += ":" + std::to_string(port);
    return out;
}

}  // namespace zenak::platform::macos
