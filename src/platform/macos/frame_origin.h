// The origin of the frame that posted a script message, as the core's message road takes it.
// Plain C++: tests/macos runs it on Linux too.
#pragma once

#include <string>
#include <string_view>

namespace zenak::platform::macos {

// "scheme://host[:port]" from the parts of a WebKit security origin (WKSecurityOrigin's
// protocol, host and port), the way the web serialises an origin: a port of 0, or the
// scheme's default port, is left out, and an IPv6 address is written in brackets whether or
// not WebKit gave them. An opaque origin (a sandboxed document, a data: document), which WebKit
// reports without protocol or host, gives "null": no URL, so the core drops the message and
// no grant can ever match it.
std::string frame_origin_url(std::string_view protocol, std::string_view host, long port);

}  // namespace zenak::platform::macos
