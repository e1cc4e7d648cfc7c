#include "support/http.h"

#include <curl/curl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>

#include "port/ca_bundle.h"
#include "support/thread_annotations.h"
#include "support/url.h"

namespace zenak {

namespace {

// curl_global_init sets up the TLS library; it must run once, before any transfer.
void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system CA bundle followed by the extra CAs. A CA blob replaces curl's own bundle, so
// the system's certificates must be in it too. Built once per extra PEM text.
struct CaBundleCache {
    Mutex mutex;
    std::string built_for GUARDED_BY(mutex);
    std::shared_ptr<const std::string> bundle GUARDED_BY(mutex);
};

std::shared_ptr<const std::string> ca_bundle_with(const std::string& extra_pem) {
    static CaBundleCache cache;
    MutexLock lock(cache.mutex);
    if (cache.bundle && cache.built_for == extra_pem) return cache.bundle;

    std::string bundle;
    if (CURL* probe = curl_easy_init()) {
        char* default_path = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &default_path) == CURLE_OK && default_path) {
            bundle = read_file(default_path);
        }
        curl_easy_cleanup(probe);
    }
    // A curl built without a default bundle file: take the system's.
    if (bundle.empty()) bundle = read_file(port::system_ca_bundle_file().string());
    if (!bundle.empty() && bundle.back() != '\n') bundle.push_back('\n');
    bundle += extra_pem;
    cache.built_for = extra_pem;
    cache.bundle = std::make_shared<const std::string>(std::move(bundle));
    return cache.bundle;
}

Error client_error(std::string_view kind, const std::string& url, std::string_view reason = {}) {
    std::string text(kind);
    if (!url.empty()) text += " for url (" + url + ")";
    if (!reason.empty()) text += ": " + std::string(reason);
    return Error(std::move(text));
}

// "60 s" for whole seconds, else "1500 ms".
std::string duration_text(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// "1 GiB", "4 MiB", "512 KiB" for whole multiples, else the number of bytes.
std::string size_text(std::uint64_t bytes) {
    const std::pair<std::uint64_t, const char*> units[] = {
        {1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1ull << 10, "KiB"}};
    for (const auto& [unit, name] : units) {
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + name;
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using Clock = std::chrono::steady_clock;

// The sockets a request has open, so that a piece of its body can look whether more is
// coming (curl tells the active socket only once a transfer is over). Outlives the handle,
// whose cleanup closes them.
using OpenSockets = std::vector<curl_socket_t>;

int socket_opened_callback(void* sockets, curl_socket_t socket, curlsocktype) {
    static_cast<OpenSockets*>(sockets)->push_back(socket);
    return CURL_SOCKOPT_OK;
}

int socket_close_callback(void* sockets, curl_socket_t socket) {
    auto& open = *static_cast<OpenSockets*>(sockets);
    open.erase(std::remove(open.begin(), open.end(), socket), open.end());
    return close(socket);
}

// A read buffer for transfers whose body is told in pieces: curl's own is 16 KiB.
constexpr long k_piece_read_size = 512 * 1024;

// State of one request (one hop of a transfer), reached from curl's callbacks.
class Transfer {
public:
    Transfer(const std::function<BodyDecision(const ResponseHead&)>& on_head,
             const std::function<void(std::span<const std::uint8_t>)>& on_chunk, const BodyPieces& pieces,
             const OpenSockets& sockets, const HttpClientOptions& options, std::optional<Clock::time_point> deadline)
        : m_on_head(on_head),
          m_on_chunk(on_chunk),
          m_pieces(pieces),
          m_sockets(sockets),
          m_max_body_size(options.max_body_size),
          m_idle_timeout(options.idle_timeout),
          m_deadline(deadline),
          m_minimum_rate(options.minimum_rate),
          m_cancel(options.cancel.get()) {}

    static size_t header_callback(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->m_last_received = Clock::now();
        return transfer->on_header_line(std::string_view(data, size * count));
    }
    static size_t write_callback(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->m_last_received = Clock::now();
        return transfer->on_body(data, size * count);
    }
    // Called once the connection is made, before the request goes out: the idle clock starts.
    static int connected_callback(void* self, char*, char*, int, int) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->m_connected = true;
        transfer->m_last_received = Clock::now();
        return CURL_PREREQFUNC_OK;
    }
    // Called about once a second while the transfer runs, data or not.
    static int progress_callback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->m_cancel && transfer->m_cancel->load()) {
            transfer->m_cancelled = true;
            return 1;
        }
        const auto now = Clock::now();
        if (transfer->m_connected && now - transfer->m_last_received >= transfer->m_idle_timeout) {
            transfer->m_stalled = true;
            return 1;
        }
        if (transfer->m_deadline && now >= *transfer->m_deadline) {
            transfer->m_overdue = true;
            return 1;
        }
        return transfer->below_minimum_rate(now) ? 1 : 0;
    }

    // Judged over whole windows from the response head on: a feed that sends a byte now and
    // then is as good as one that sends nothing.
    bool below_minimum_rate(Clock::time_point now) {
        if (m_minimum_rate.bytes == 0 || !m_head) return false;
        if (!m_rate_window_start) {
            m_rate_window_start = now;
            m_rate_window_received = m_received;
            return false;
        }
        if (now - *m_rate_window_start < m_minimum_rate.window) return false;
        if (m_received - m_rate_window_received < m_minimum_rate.bytes) {
            m_too_slow = true;
            return true;
        }
        m_rate_window_start = now;
        m_rate_window_received = m_received;
        return false;
    }

    // When the transfer ended without any header line (cannot happen with HTTP/1.x), the
    // head is taken from the handle.
    void finish_head(CURL* handle) {
        if (m_head || m_redirect) return;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        m_block.status = status;
        deliver_head();
    }

    // Tells the bytes not yet told as a piece. False when on_piece threw.
    bool end_piece() {
        if (m_piece == 0) return true;
        const std::size_t length = m_piece;
        m_piece = 0;
        try {
            m_pieces.on_piece(length);
        } catch (...) {
            m_callback_failed = true;
            return false;
        }
        return true;
    }

    std::optional<ResponseHead>& head() { return m_head; }
    // The Location of a redirect to follow; the request was stopped after its head.
    const std::optional<std::string>& redirect() const { return m_redirect; }
    bool skipped() const { return m_skipped; }
    bool callback_failed() const { return m_callback_failed; }
    bool too_large() const { return m_too_large; }
    bool connected() const { return m_connected; }
    bool cancelled() const { return m_cancelled; }
    bool stalled() const { return m_stalled; }
    bool overdue() const { return m_overdue; }
    bool too_slow() const { return m_too_slow; }
    bool has_head() const { return m_head.has_value(); }

private:
    size_t on_header_line(std::string_view line) {
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (an interim 1xx before the final one): start over.
            m_block = ResponseHead{};
            m_block_location.reset();
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                m_block.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            }
            return line.size();
        }
        std::string_view trimmed = line;
        while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) { trimmed.remove_suffix(1); }
        if (trimmed.empty()) {
            if (m_block.status >= 100 && m_block.status < 200) return line.size();
            if (m_head) return line.size();
            if (is_followed_redirect(m_block.status) && m_block_location) {
                // Nothing of a redirect's body is wanted: stop here and follow it.
                m_redirect = m_block_location;
                return 0;
            }
            return deliver_head() ? line.size() : 0;
        }
        auto colon = trimmed.find(':');
        if (colon == std::string_view::npos) return line.size();  // folded or malformed line
        std::string name = lower_ascii(trimmed.substr(0, colon));
        std::string_view value = trimmed.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (name == "location" && !m_block_location) m_block_location = std::string(value);
        m_block.headers.append(Header{std::move(name), std::string(value)});
        return line.size();
    }

    size_t on_body(const char* data, size_t length) {
        if (!m_head && !deliver_head()) return 0;
        if (m_skipped) return 0;
        if (length == 0) return 0;
        if (m_max_body_size && (length > *m_max_body_size || m_received > *m_max_body_size - length)) {
            m_too_large = true;
            return 0;
        }
        m_received += length;
        try {
            m_on_chunk(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
        } catch (...) {
            m_callback_failed = true;
            return 0;
        }
        if (m_pieces.on_piece) {
            m_piece += length;
            const bool whole = m_expected_length && m_received >= *m_expected_length;
            if ((m_piece >= m_pieces.max_bytes || whole || !more_arrives_soon()) && !end_piece()) return 0;
        }
        return length;
    }

    // Whether the connection has more to read within the pieces' pause: waits for it up to
    // that long. Bytes already inside the TLS layer, or a connection not known for sure (more
    // than one socket open), end a piece early, which costs only an event. A pause here delays
    // nothing: curl would wait for the same bytes.
    bool more_arrives_soon() const {
        if (m_sockets.size() != 1) return false;
        pollfd readable{m_sockets.front(), POLLIN, 0};
        return poll(&readable, 1, static_cast<int>(m_pieces.pause.count())) > 0;
    }

    // Returns false when the transfer is to stop here.
    bool deliver_head() {
        m_head = m_block;
        try {
            if (m_on_head(*m_head) == BodyDecision::Skip) m_skipped = true;
        } catch (...) {
            m_callback_failed = true;
            return false;
        }
        if (m_skipped) return false;
        for (const Header& header : m_head->headers.entries()) {
            if (header.name != "content-length") continue;
            m_expected_length = parse_content_length(header.value);
            break;
        }
        // An announced length above the limit fails before a single byte is handed over.
        if (m_max_body_size && m_expected_length && *m_expected_length > *m_max_body_size) {
            m_too_large = true;
            return false;
        }
        return true;
    }

    const std::function<BodyDecision(const ResponseHead&)>& m_on_head;
    const std::function<void(std::span<const std::uint8_t>)>& m_on_chunk;
    const BodyPieces& m_pieces;
    const OpenSockets& m_sockets;
    const std::optional<std::uint64_t> m_max_body_size;
    const std::chrono::milliseconds m_idle_timeout;
    const std::optional<Clock::time_point> m_deadline;
    const MinimumRate m_minimum_rate;
    std::optional<Clock::time_point> m_rate_window_start;
    std::uint64_t m_rate_window_received = 0;
    bool m_overdue = false;
    bool m_too_slow = false;
    const std::atomic<bool>* const m_cancel;
    Clock::time_point m_last_received = Clock::now();
    bool m_connected = false;
    bool m_cancelled = false;
    bool m_stalled = false;
    ResponseHead m_block;
    std::optional<std::string> m_block_location;
    std::optional<std::string> m_redirect;
    std::optional<ResponseHead> m_head;
    std::uint64_t m_received = 0;
    std::optional<std::uint64_t> m_expected_length;  // the final response's Content-Length
    std::size_t m_piece = 0;                         // received, not yet told as a piece
    bool m_skipped = false;
    bool m_callback_failed = false;
    bool m_too_large = false;
};

bool is_listed_host(const HttpClientOptions& options, const Url& url) {
    if (!url.host) return false;
    const std::string host = url.get_hostname();
    for (const std::string& listed : options.extra_ca_hosts) {
        if (listed == host) return true;
    }
    return false;
}

// The request headers of one hop, as curl takes them.
std::unique_ptr<curl_slist, CurlListDeleter> header_lines(const HeaderList& headers, bool credentials, bool& failed) {
    std::unique_ptr<curl_slist, CurlListDeleter> list;
    failed = false;
    for (const Header& header : headers.entries()) {
        if (!credentials && (header.name == "authorization" || header.name == "cookie")) continue;
        // "Name:" would make curl drop the header; "Name;" sends it with an empty value.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        curl_slist* extended = curl_slist_append(list.get(), line.c_str());
        if (!extended) {
            failed = true;
            return list;
        }
        list.release();
        list.reset(extended);
    }
    return list;
}

// What one hop is sent with, besides the caller's options.
struct HopRequest {
    const std::string& url;
    const curl_slist* header_lines;
    const ProxyChoice& proxy;
    // The system store plus the extra CA, for a host the extra CA is listed for; else null.
    const std::string* ca_bundle;
    std::optional<Clock::time_point> deadline;
};

// Sets every option of one hop on its handle. Returns whether a timeout while connecting is
// the connection limit's rather than the total one's (which would end first).
bool set_hop_options(CURL* curl, const HttpClientOptions& options, const HopRequest& hop, Transfer& transfer,
                     const BodyPieces& pieces, OpenSockets& sockets) {
    curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, hop.header_lines);
    // Both are always set explicitly, so curl never reads proxy variables of its own: an
    // empty proxy means a direct connection, an empty no-proxy list bypasses nothing (left
    // unset, curl would take NO_PROXY from the environment even for a proxy the caller named).
    curl_easy_setopt(curl, CURLOPT_PROXY, hop.proxy.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, hop.proxy.no_proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    // Zero would mean curl's default; the smallest limit is a millisecond.
    const auto connect_ms = std::max<std::int64_t>(options.connect_timeout.count(), 1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_ms));
    bool connect_limit_first = true;
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &Transfer::connected_callback);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::progress_callback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (hop.deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*hop.deadline - Clock::now()).count();
        // Zero means "no limit" to curl; a spent budget should fail at once instead.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left > 0 ? static_cast<long>(left) : 1L);
        connect_limit_first = connect_ms < left;
    }
    if (hop.ca_bundle) {
        curl_blob blob{const_cast<char*>(hop.ca_bundle->data()), hop.ca_bundle->size(), CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Whoever wants the body in larger pieces gets larger reads too, where the transport
    // has them to give (plain HTTP; a TLS read stays one record).
    if (pieces.on_piece) {
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, k_piece_read_size);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &socket_opened_callback);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &sockets);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &socket_close_callback);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &sockets);
    }
    return connect_limit_first;
}

TransferOutcome failed_with(TransferFailure failure, Error error) {
    TransferOutcome outcome;
    outcome.error = std::move(error);
    outcome.failure = failure;
    return outcome;
}

// A URL that curl would not take: the client was not built for the first hop, a redirect could
// not be followed for a later one.
TransferOutcome unusable_url(long redirects, const std::string& url) {
    return redirects == 0 ? failed_with(TransferFailure::Builder, client_error("builder error", url))
                          : failed_with(TransferFailure::Redirect, client_error("error following redirect", url));
}

// The next hop of a redirect from `from`, or the failure that ends the transfer: a Location
// that does not parse, one redirect too many, a scheme other than http(s), or a step down from
// https to http that the options do not allow.
Result<Url> redirect_target(const HttpClientOptions& options, const std::optional<Url>& from,
                            const std::string& from_url, const std::string& location, long redirects) {
    auto next = from ? parse_url(location, &*from) : Result<Url>(Error("no base"));
    if (!next.ok() || redirects >= options.max_redirects || (next->scheme != "http" && next->scheme != "https")) {
        return client_error("error following redirect", from_url);
    }
    if (from->scheme == "https" && next->scheme == "http" && !options.allow_insecure_redirects) {
        return client_error("error following redirect", from_url,
                            "a redirect from https to http (" + next->href() + ") is refused");
    }
    return next;
}

// Why a hop that curl ended with `code` failed, in the client's words.
TransferOutcome hop_failure(const HttpClientOptions& options, const Transfer& transfer, CURLcode code,
                            const std::string& url, long redirects, bool connect_limit_first, bool extra_ca_configured,
                            bool extra_ca_used) {
    if (transfer.too_large()) {
        return failed_with(
            TransferFailure::Body,
            client_error("response body larger than the limit of " + size_text(*options.max_body_size), url));
    }
    // Why a transfer ended that the peer did not end: the client's own limits and the cancel
    // flag. The page's total timeout keeps the bare texts.
    std::string limit_reason;
    if (transfer.cancelled()) {
        limit_reason = "the transfer was cancelled";
    } else if (transfer.stalled()) {
        limit_reason = "no data received for " + duration_text(options.idle_timeout);
    } else if (transfer.overdue()) {
        limit_reason = "not finished within " + duration_text(*options.deadline);
    } else if (transfer.too_slow()) {
        limit_reason = "fewer than " + size_text(options.minimum_rate.bytes) + " received in " +
                       duration_text(options.minimum_rate.window);
    } else if (code == CURLE_OPERATION_TIMEDOUT && !transfer.connected() && connect_limit_first) {
        limit_reason = "no connection made within " + duration_text(options.connect_timeout);
    }
    if (transfer.has_head()) {
        return failed_with(TransferFailure::Body, client_error("request or response body error", "", limit_reason));
    }
    if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) return unusable_url(redirects, url);
    std::string reason = limit_reason;
    if (code == CURLE_PEER_FAILED_VERIFICATION && extra_ca_configured && !extra_ca_used) {
        reason =
            "the server certificate is not trusted by the system store, and the extra CA is not "
            "trusted for this host";
    }
    return failed_with(TransferFailure::Send, client_error("error sending request", url, reason));
}

}  // namespace

bool same_origin(const Url& a, const Url& b) { return a.scheme == b.scheme && a.host == b.host && a.port == b.port; }

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
    bool visible = std::all_of(value.begin(), value.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return c == '\t' || (c >= 0x20 && c < 0x7f);
    });
    if (!visible) return std::nullopt;
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

TransferOutcome http_get(const HttpClientOptions& options, const std::string& url, const HeaderList& headers,
                         const std::function<BodyDecision(const ResponseHead&)>& on_head,
                         const std::function<void(std::span<const std::uint8_t>)>& on_chunk, const BodyPieces& pieces) {
    ensure_curl_initialised();
    if (options.proxy.url && !options.proxy.no_proxy && !is_supported_proxy_url(*options.proxy.url)) {
        return failed_with(TransferFailure::Builder, Error("builder error"));
    }
    const EnvironmentMap environment = options.environment ? *options.environment : proxy_environment();
    std::shared_ptr<const std::string> ca_bundle;
    if (!options.extra_ca_pem.empty()) ca_bundle = ca_bundle_with(options.extra_ca_pem);

    // The timeout covers every hop together.
    std::optional<Clock::time_point> deadline;
    if (options.timeout) deadline = Clock::now() + *options.timeout;
    std::optional<Clock::time_point> own_deadline;
    if (options.deadline) own_deadline = Clock::now() + *options.deadline;

    // A URL our parser refuses is left to curl to judge, with the system store only.
    auto parsed_first = parse_url(url);
    const std::optional<Url> first = parsed_first.ok() ? std::optional<Url>(*parsed_first) : std::nullopt;
    std::optional<Url> current = first;
    std::string current_url = url;

    for (long redirects = 0;; ++redirects) {
        OpenSockets sockets;
        std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
        if (!handle) return unusable_url(redirects, current_url);

        const bool credentials = redirects == 0 || (first && current && same_origin(*first, *current));
        bool list_failed = false;
        auto header_list = header_lines(headers, credentials, list_failed);
        if (list_failed) return failed_with(TransferFailure::Builder, client_error("builder error", current_url));

        const ProxyChoice proxy = choose_proxy(options.proxy, environment, current ? current->scheme : std::string());
        const bool extra_ca = ca_bundle && current && is_listed_host(options, *current);
        const HopRequest hop{current_url, header_list.get(), proxy, extra_ca ? ca_bundle.get() : nullptr, deadline};

        Transfer transfer(on_head, on_chunk, pieces, sockets, options, own_deadline);
        const bool connect_limit_first = set_hop_options(handle.get(), options, hop, transfer, pieces, sockets);
        CURLcode code = curl_easy_perform(handle.get());

        if (transfer.redirect()) {
            auto next = redirect_target(options, current, current_url, *transfer.redirect(), redirects);
            if (!next.ok()) return failed_with(TransferFailure::Redirect, next.error());
            current_url = next->href();
            current = std::move(next).value();
            continue;
        }

        if (code == CURLE_OK) transfer.finish_head(handle.get());
        if (code == CURLE_OK && !transfer.skipped() && !transfer.end_piece()) code = CURLE_WRITE_ERROR;
        if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.skipped() && !transfer.callback_failed())) {
            TransferOutcome outcome;
            outcome.head = transfer.head();
            return outcome;
        }
        TransferOutcome outcome = hop_failure(options, transfer, code, current_url, redirects, connect_limit_first,
                                              ca_bundle != nullptr, extra_ca);
        outcome.head = transfer.head();
        return outcome;
    }
}

std::string_view reason_phrase(long status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

}  // namespace zenak
