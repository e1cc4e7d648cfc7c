#include "support/http.h"

#include <curl/curl.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>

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
std::shared_ptr<const std::string> ca_bundle_with(const std::string& extra_pem) {
    static std::mutex mutex;
    static std::string cached_for;
    static std::shared_ptr<const std::string> cached;  // GUARDED_BY(mutex)
    std::lock_guard lock(mutex);
    if (cached && cached_for == extra_pem) return cached;

    std::string bundle;
    if (CURL* probe = curl_easy_init()) {
        char* default_path = nullptr;
        if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &default_path) == CURLE_OK && default_path) {
            bundle = read_file(default_path);
        }
        curl_easy_cleanup(probe);
    }
    // A curl built without a default bundle file: take the usual location of the system's.
    if (bundle.empty()) bundle = read_file("/etc/ssl/certs/ca-certificates.crt");
    if (!bundle.empty() && bundle.back() != '\n') bundle.push_back('\n');
    bundle += extra_pem;
    cached_for = extra_pem;
    cached = std::make_shared<const std::string>(std::move(bundle));
    return cached;
}

std::string scheme_of(const std::string& url) {
    auto colon = url.find(':');
    return colon == std::string::npos ? std::string() : lower_ascii(url.substr(0, colon));
}

Error client_error(std::string_view kind, const std::string& url) {
    std::string text(kind);
    if (!url.empty()) text += " for url (" + url + ")";
    return Error(std::move(text));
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

// State of one transfer, reached from curl's callbacks.
class Transfer {
public:
    Transfer(const std::function<BodyDecision(const ResponseHead&)>& on_head,
             const std::function<void(std::span<const std::uint8_t>)>& on_chunk)
        : m_on_head(on_head), m_on_chunk(on_chunk) {}

    static size_t header_callback(char* data, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->on_header_line(std::string_view(data, size * count));
    }
    static size_t write_callback(char* data, size_t size, size_t count, void* self) {
        return static_cast<Transfer*>(self)->on_body(data, size * count);
    }

    // When the transfer ended without any header line (cannot happen with HTTP/1.x), the
    // head is taken from the handle.
    void finish_head(CURL* handle) {
        if (m_head) return;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        m_block.status = status;
        deliver_head();
    }

    std::optional<ResponseHead>& head() { return m_head; }
    bool skipped() const { return m_skipped; }
    bool callback_failed() const { return m_callback_failed; }

private:
    size_t on_header_line(std::string_view line) {
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after a redirect or an interim 1xx): start over.
            m_block = ResponseHead{};
            m_block_has_location = false;
            auto space = line.find(' ');
            if (space != std::string_view::npos) {
                m_block.status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
            }
            return line.size();
        }
        std::string_view trimmed = line;
        while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) {
            trimmed.remove_suffix(1);
        }
        if (trimmed.empty()) {
            bool interim = m_block.status >= 100 && m_block.status < 200;
            bool redirected = is_followed_redirect(m_block.status) && m_block_has_location;
            if (interim || redirected || m_head) return line.size();
            return deliver_head() ? line.size() : 0;
        }
        auto colon = trimmed.find(':');
        if (colon == std::string_view::npos) return line.size();  // folded or malformed line
        std::string name = lower_ascii(trimmed.substr(0, colon));
        std::string_view value = trimmed.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (name == "location") m_block_has_location = true;
        m_block.headers.append(Header{std::move(name), std::string(value)});
        return line.size();
    }

    size_t on_body(const char* data, size_t length) {
        if (!m_head && !deliver_head()) return 0;
        if (m_skipped) return 0;
        if (length == 0) return 0;
        try {
            m_on_chunk(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
        } catch (...) {
            m_callback_failed = true;
            return 0;
        }
        return length;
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
        return !m_skipped;
    }

    const std::function<BodyDecision(const ResponseHead&)>& m_on_head;
    const std::function<void(std::span<const std::uint8_t>)>& m_on_chunk;
    ResponseHead m_block;
    bool m_block_has_location = false;
    std::optional<ResponseHead> m_head;
    bool m_skipped = false;
    bool m_callback_failed = false;
};

}  // namespace

TransferOutcome http_get(const HttpClientOptions& options, const std::string& url,
                         const HeaderList& headers,
                         const std::function<BodyDecision(const ResponseHead&)>& on_head,
                         const std::function<void(std::span<const std::uint8_t>)>& on_chunk) {
    ensure_curl_initialised();
    TransferOutcome outcome;

    auto not_built = [&](Error error) {
        outcome.error = std::move(error);
        outcome.failure = TransferFailure::Builder;
        return outcome;
    };
    if (options.proxy.url && !options.proxy.no_proxy && !is_supported_proxy_url(*options.proxy.url)) {
        return not_built(Error("builder error"));
    }
    std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
    if (!handle) return not_built(client_error("builder error", url));
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, CurlListDeleter> header_list;
    for (const Header& header : headers.entries()) {
        // "Name:" would make curl drop the header; "Name;" sends it with an empty value.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
        if (!extended) return not_built(client_error("builder error", url));
        header_list.release();
        header_list.reset(extended);
    }

    const EnvironmentMap environment = options.environment ? *options.environment : proxy_environment();
    ProxyChoice proxy = choose_proxy(options.proxy, environment, scheme_of(url));

    Transfer transfer(on_head, on_chunk);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    // The proxy is always set explicitly; an empty string means a direct connection.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy.empty() ? nullptr : proxy.no_proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    if (options.timeout) {
        long ms = static_cast<long>(options.timeout->count());
        // Zero means "no limit" to curl; a zero limit should fail at once instead.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms > 0 ? ms : 1L);
    }
    std::shared_ptr<const std::string> ca_bundle;
    if (!options.extra_ca_pem.empty()) {
        ca_bundle = ca_bundle_with(options.extra_ca_pem);
        curl_blob blob{const_cast<char*>(ca_bundle->data()), ca_bundle->size(), CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) transfer.finish_head(curl);

    outcome.head = transfer.head();
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.skipped() && !transfer.callback_failed())) {
        return outcome;
    }

    long redirects = 0;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
    std::string current_url = url;
    if (redirects > 0) {
        char* effective = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
            current_url = effective;
        }
    }
    if (outcome.head) {
        outcome.error = Error("request or response body error");
        outcome.failure = TransferFailure::Body;
    } else if (code == CURLE_TOO_MANY_REDIRECTS || (redirects > 0 && code == CURLE_UNSUPPORTED_PROTOCOL)) {
        outcome.error = client_error("error following redirect", current_url);
        outcome.failure = TransferFailure::Redirect;
    } else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
        return not_built(client_error("builder error", current_url));
    } else {
        outcome.error = client_error("error sending request", current_url);
        outcome.failure = TransferFailure::Send;
    }
    return outcome;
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
