// HTTP GET through libcurl for the updater. One client per attempt: nothing (connections,
// cookies, TLS sessions) is shared between calls. Safe to call from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/http_headers.h"
#include "support/http_proxy.h"
#include "support/result.h"
#include "support/url.h"

namespace zenak {

// The least a response body must arrive at: fewer than `bytes` bytes in any `window` ends the
// transfer. Off when `bytes` is 0.
struct MinimumRate {
    std::uint64_t bytes = 0;
    std::chrono::milliseconds window{60'000};
};

struct HttpClientOptions {
    std::string user_agent;
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    // Total limit from connecting until the whole body has been read; none when empty.
    std::optional<std::chrono::milliseconds> timeout;
    // Limits that hold with or without `timeout`, so that a peer that stops answering cannot
    // hold a transfer (and the thread that waits on it) forever: making the connection (TLS
    // included), and receiving nothing at all (neither a head line nor a body byte) once it
    // is made. Each hop of a redirect has them anew.
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds idle_timeout{60'000};
    // Limits of the client's own user, with a reason in the failure where `timeout` has none:
    // the whole transfer, every hop together ("not finished within 1 h"), and the body's
    // minimum rate, from the response head on ("fewer than 1024 bytes received in 60 s").
    std::optional<std::chrono::milliseconds> deadline;
    MinimumRate minimum_rate;
    // When set, raising it stops the transfer within about a second, as a failure.
    std::shared_ptr<const std::atomic<bool>> cancel;
    ProxySettings proxy;
    // Environment the proxy choice is made from; the process environment when empty.
    std::optional<EnvironmentMap> environment;
    // PEM text of CAs trusted besides the system store, by requests (redirects included) to
    // the hosts of `extra_ca_hosts` only (as the URL parser writes them; ports are not
    // compared). Every other host is verified against the system store alone.
    std::string extra_ca_pem;
    std::vector<std::string> extra_ca_hosts;
    long max_redirects = 10;
    // Whether a redirect may lead from https to plain http. Off, once on https a transfer
    // stays on https.
    bool allow_insecure_redirects = false;
    // Largest body read, in bytes; none when empty. A Content-Length above it fails as soon as
    // the head has arrived, before any body is handed over; a body growing past it fails
    // before the excess is handed over.
    std::optional<std::uint64_t> max_body_size;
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
    // " for url (…)" where the URL is known, and for some a reason after a colon: a redirect
    // from https to http, a certificate the system store does not trust on a host the extra CA
    // is not for, no connection within connect_timeout ("no connection made within 30 s"),
    // nothing received for idle_timeout ("no data received for 60 s"), the deadline or the
    // minimum rate (as written beside them), a raised cancel flag
    // ("the transfer was cancelled"). A body above max_body_size gives "response body larger
    // than the limit of {size} for url (…)". A failure after `head` is a body failure:
    // "request or response body error", with the reason when there is one.
    std::optional<Error> error;
    TransferFailure failure = TransferFailure::None;
};

// How a body is told in pieces for progress reports, when a caller wants fewer reports than
// the network has reads (a TLS record is at most 16 KiB). `on_piece` gets the length of each
// piece: the bytes that arrived without a pause of `pause` or more between them, a piece ending
// once it reaches `max_bytes`; each is told after its bytes went to `on_chunk`. The pieces of a whole body add up
// to it; after a failure the bytes since the last piece are not told.
struct BodyPieces {
    std::function<void(std::size_t length)> on_piece;
    std::chrono::milliseconds pause{20};
    std::size_t max_bytes = 1u << 20;
};

// Whether two URLs have the same scheme, host and port: whether a request's credentials
// (Authorization, Cookie) may go from one to the other.
bool same_origin(const Url& a, const Url& b);

// A Content-Length value: visible ASCII (or tab) only, an unsigned 64-bit decimal number with
// an optional leading "+". Anything else gives no length.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Sends GET, following redirects itself (so that the trust store and the allowed schemes are
// decided again for every hop): 301, 302, 303, 307 and 308 with a Location header, at most
// `max_redirects` of them, each again as GET; Authorization and Cookie headers are not sent
// to another scheme, host or port than the first request's. `on_head` sees the final response head and decides whether
// its body is read; `on_chunk` then receives the body in the pieces the network delivers, and `pieces`, when it has an
// on_piece, is told the body's length in larger pieces. Skipping the body is not a failure.
TransferOutcome http_get(const HttpClientOptions& options, const std::string& url, const HeaderList& headers,
                         const std::function<BodyDecision(const ResponseHead&)>& on_head,
                         const std::function<void(std::span<const std::uint8_t>)>& on_chunk,
                         const BodyPieces& pieces = {});

// The registered reason phrase of a status code, or empty when there is none.
std::string_view reason_phrase(long status);

}  // namespace zenak
