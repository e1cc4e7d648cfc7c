// HTTP GET through libcurl for the updater. One client per attempt: nothing (connections,
// cookies, TLS sessions) is shared between calls. Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "support/http_headers.h"
#include "support/http_proxy.h"
#include "support/result.h"

namespace zenak {

struct HttpClientOptions {
    std::string user_agent;
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    // Total limit from connecting until the whole body has been read; none when empty.
    std::optional<std::chrono::milliseconds> timeout;
    ProxySettings proxy;
    // Environment the proxy choice is made from; the process environment when empty.
    std::optional<EnvironmentMap> environment;
    // PEM text of CAs trusted besides the system store; empty for the system store only.
    std::string extra_ca_pem;
    long max_redirects = 10;
};

struct ResponseHead {
    long status = 0;
    HeaderList headers;  // of the final response, after redirects
};

enum class BodyDecision { Read, Skip };

enum class TransferFailure {
    None,
    Builder,   // the client could not be built (an unusable proxy or URL): "builder error"
    Send,      // "error sending request": connection, TLS, timeout before the response
    Redirect,  // "error following redirect"
    Body,      // "request or response body error": after the response head arrived
};

struct TransferOutcome {
    // Set once the final response's head has arrived.
    std::optional<ResponseHead> head;
    // A failure with the client's text: "builder error", "error sending request",
    // "error following redirect" or "request or response body error", followed by
    // " for url (…)" where the URL is known. A failure after `head` is a body failure.
    std::optional<Error> error;
    TransferFailure failure = TransferFailure::None;
};

// Sends GET. `on_head` sees the final response head and decides whether its body is read;
// `on_chunk` then receives the body in the pieces the network delivers. Skipping the body
// is not a failure.
TransferOutcome http_get(const HttpClientOptions& options, const std::string& url,
                         const HeaderList& headers,
                         const std::function<BodyDecision(const ResponseHead&)>& on_head,
                         const std::function<void(std::span<const std::uint8_t>)>& on_chunk);

// The registered reason phrase of a status code, or empty when there is none.
std::string_view reason_phrase(long status);

}  // namespace zenak
