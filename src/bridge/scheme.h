// A request that a page made to a custom URL scheme, and its answer: the one pair that the
// platform backends hand over and take back, and that the bridge and the application's own
// scheme read and write as they are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

// The bytes of a response body, kept in the container they were made in, so that a reply's
// JSON text becomes a body without being copied into another one.
class ResponseBody {
public:
    ResponseBody() = default;
    ResponseBody(std::vector<std::uint8_t> bytes) : m_held(std::move(bytes)) {}
    ResponseBody(std::string text) : m_held(std::move(text)) {}

    const std::uint8_t* data() const {
        return std::visit([](const auto& held) { return reinterpret_cast<const std::uint8_t*>(held.data()); }, m_held);
    }
    std::size_t size() const {
        return std::visit([](const auto& held) { return held.size(); }, m_held);
    }
    bool empty() const { return size() == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size(); }

    template <typename Iterator>
    void assign(Iterator first, Iterator last) {
        m_held = std::vector<std::uint8_t>(first, last);
    }

    friend bool operator==(const ResponseBody& body, const std::vector<std::uint8_t>& bytes) {
        return std::equal(body.begin(), body.end(), bytes.begin(), bytes.end());
    }

private:
    std::variant<std::vector<std::uint8_t>, std::string> m_held;
};

// The answer to a SchemeRequest. The backend gives the Content-Type header both as a header
// and as the response's content type, because some engines expose only one of the two.
struct SchemeResponse {
    int status = 200;
    // Every header of the response, `Content-Type` included when there is a body type.
    std::vector<Header> headers;
    ResponseBody body;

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
