// The custom-scheme road: a POST to the `ipc` scheme as the web view hands it over, parsed
// into an invoke request, and the response a reply becomes.
//
// Input, so that seeds read like requests: the request URL on the first line, then header
// lines "Name: value" up to an empty line, then the body bytes.
//
// Properties: parsing never crashes; a parsed request carries an origin that is an absolute
// URL, the invoke key and ids exactly as the headers give them (ids as written, with an
// optional "+"), and a body that is the request bytes for "application/octet-stream" or
// their JSON for "application/json"; a failure has a text. Every response carries the
// access-control headers, and a reply's body is its JSON text or bytes unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/headers.h"
#include "bridge/json_text.h"
#include "bridge/transport.h"
#include "fuzz_check.h"
#include "support/url.h"

namespace {

using namespace zenak;

const std::string* first_header(const SchemeRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers)
        if (ascii_iequals(key, name)) return &value;
    return nullptr;
}

// The id as written: optional "+", then digits, below 2^32.
bool is_id_text(const std::string& text, std::uint32_t id) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return digits == std::to_string(id);
}

void check_access_control(const SchemeResponse& response) {
    ZENAK_FUZZ_CHECK(response.header("access-control-allow-origin") == std::optional<std::string>("*"));
    ZENAK_FUZZ_CHECK(response.header("access-control-expose-headers") == std::optional<std::string>("Shell-Response"));
}

void check_parsed(const SchemeRequest& request, const InvokeRequest& invoke) {
    ZENAK_FUZZ_CHECK(parse_url(invoke.origin_url).ok());
    const std::string* origin = first_header(request, "Origin");
    ZENAK_FUZZ_CHECK(origin && *origin == invoke.origin_url);
    const std::string* key = first_header(request, "Shell-Invoke-Key");
    ZENAK_FUZZ_CHECK(key && *key == invoke.invoke_key);
    const std::string* callback = first_header(request, "Shell-Callback");
    ZENAK_FUZZ_CHECK(callback && is_id_text(*callback, invoke.callback));
    const std::string* error = first_header(request, "Shell-Error");
    ZENAK_FUZZ_CHECK(error && is_id_text(*error, invoke.error));
    ZENAK_FUZZ_CHECK(invoke.headers.size() == request.headers.size());

    if (const auto* bytes = std::get_if<Bytes>(&invoke.body)) {
        ZENAK_FUZZ_CHECK(*bytes == request.body);
    } else {
        const auto& json = std::get<nlohmann::json>(invoke.body);
        if (request.body.empty()) {
            ZENAK_FUZZ_CHECK(json == nlohmann::json::object());
        } else {
            auto again = parse_json_text(
                std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()));
            ZENAK_FUZZ_CHECK(again.ok() && *again == json);
        }
        // The command sees this as its arguments; serialising it must work for any input.
        (void)to_json_text(json);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::as_text(data, size);
    SchemeRequest request;
    request.method = "POST";
    request.url = std::string(fuzz::take_line(rest));
    while (!rest.empty()) {
        const std::string_view line = fuzz::take_line(rest);
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.push_back(Header{std::string(name), std::string(value)});
    }
    request.body.assign(rest.begin(), rest.end());

    auto parsed = parse_scheme_request(request);
    if (parsed.ok()) {
        check_parsed(request, *parsed);
    } else {
        ZENAK_FUZZ_CHECK(!parsed.error().text().empty());
        const SchemeResponse failure = text_response(500, parsed.error().text());
        ZENAK_FUZZ_CHECK(failure.content_type() == std::optional<std::string>("text/plain"));
        check_access_control(failure);
    }

    // Replies built from the same bytes.
    const SchemeResponse bytes = reply_response(InvokeReply::bytes(request.body));
    ZENAK_FUZZ_CHECK(bytes.body == request.body && bytes.header("Shell-Response") == std::optional<std::string>("ok"));
    check_access_control(bytes);
    const SchemeResponse error = reply_response(InvokeReply::error_text(request.url));
    ZENAK_FUZZ_CHECK(error.header("Shell-Response") == std::optional<std::string>("error"));
    auto error_value =
        parse_json_text(std::string_view(reinterpret_cast<const char*>(error.body.data()), error.body.size()));
    ZENAK_FUZZ_CHECK(error_value.ok() && error_value->is_string());
    if (fuzz::is_utf8(request.url)) ZENAK_FUZZ_CHECK(error_value->get<std::string>() == request.url);
    check_access_control(error);
    check_access_control(preflight_response());
    return 0;
}
