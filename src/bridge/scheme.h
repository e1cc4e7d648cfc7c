// The custom-scheme request and response as the platform hands them over and back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/invoke.h"

namespace zenak {

struct SchemeRequest {
    std::string method;  // e.g. "POST", as the web view reports it
    std::string url;     // the full request URL, e.g. "ipc://localhost/plugin%3Aupdater%7Ccheck"
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    Bytes body;
};

struct SchemeResponse {
    int status = 200;
    // Every header of the response, `Content-Type` included when there is a body type. Give
    // the content type to the web view as this explicit header as well as its own setting.
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;

    // The value of the Content-Type header, if any (compared case-insensitively).
    std::optional<std::string> content_type() const;
    // The first value of `name`, if any (compared case-insensitively).
    std::optional<std::string> header(std::string_view name) const;
};

// Answers one scheme request. The bridge runs it at most once, always on the main thread.
// A responder that the bridge destroys without running belongs to a call dropped on purpose
// (a wrong invoke key): the page must get no reply for it.
using SchemeResponder = std::function<void(SchemeResponse)>;

}  // namespace zenak
