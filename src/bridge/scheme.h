// A request that a page made to a custom URL scheme, and its answer: the one pair that the
// platform backends hand over and take back, and that the bridge and the application's own
// scheme read and write as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_headers.h"

namespace zenak {

struct SchemeRequest {
    std::string method;           // e.g. "POST", as the web view reports it
    std::string url;              // the full request URL, e.g. "ipc://localhost/plugin%3Aupdater%7Ccheck"
    std::vector<Header> headers;  // in the order the platform gave them, names as given
    std::vector<std::uint8_t> body;
    // The web view that made the request; empty when the backend cannot trace it to one of
    // its web views (see WebViewSettings::schemes).
    std::string web_view_label;
};

// The answer to a SchemeRequest. The backend gives the Content-Type header both as a header
// and as the response's content type, because some engines expose only one of the two.
struct SchemeResponse {
    int status = 200;
    // Every header of the response, `Content-Type` included when there is a body type.
    std::vector<Header> headers;
    std::vector<std::uint8_t> body;

    // The value of the Content-Type header, if any (compared case-insensitively).
    std::optional<std::string> content_type() const;
    // The first value of `name`, if any (compared case-insensitively).
    std::optional<std::string> header(std::string_view name) const;
};

// Answers one SchemeRequest. Only the first call has an effect. The backend's responder may
// be run on any thread and carries the response to the main thread; the core runs it on the
// main thread. Destroying every copy without running it abandons the request: the page never
// receives an answer (the bridge does so on purpose for a call with a wrong invoke key).
using SchemeResponder = std::function<void(SchemeResponse)>;

}  // namespace zenak
