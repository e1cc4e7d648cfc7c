/*
 * Turns a page's scheme request into an InvokeRequest, and an InvokeReply into a SchemeResponse.
 * Parsing has two steps: the head step reads the command from the URL and the key, origin and
 * callback ids from the headers, then stores those headers in the InvokeRequest; the body step
 * takes the content type from there, so it must come second. The first check that fails ends the
 * parsing with its own error text. The response builders share one helper for the access-control
 * headers.
 */
#include "bridge/transport.h"

#include <optional>

#include "bridge/command_path.h"
#include "bridge/decimal.h"
#include "bridge/headers.h"
#include "bridge/json_text.h"
#include "support/url.h"

namespace zenak {
namespace {

constexpr std::string_view k_octet_stream = "application/octet-stream";
constexpr std::string_view k_json = "application/json";

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Counts the token characters at the start; 0 means that no token begins here, which the media
// type parser treats as malformed.
std::size_t token_length(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && is_token_char(static_cast<unsigned char>(text[n]))) ++n;
    return n;
}

struct MediaType {
    std::string essence;  // "type/subtype", lower-cased
    bool has_parameters = false;
};

// type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) )
std::optional<MediaType> parse_media_type(std::string_view text) {
    // For `Application/JSON; charset=utf-8`, type is 11 and subtype is 4, so the essence is the 16
    // bytes `application/json`; the loop then reads the name `charset` and the value `utf-8` and
    // sets has_parameters.
    text = trim(text);
    std::size_t type = token_length(text);
    if (type == 0 || type >= text.size() || text[type] != '/') return std::nullopt;
    std::size_t subtype = token_length(text.substr(type + 1));
    if (subtype == 0) return std::nullopt;
    MediaType media{lower_ascii(text.substr(0, type + 1 + subtype)), false};
    std::string_view rest = text.substr(type + 1 + subtype);
    while (!(rest = trim(rest)).empty()) {
        if (rest.front() != ';') return std::nullopt;
        rest = trim(rest.substr(1));
        if (rest.empty()) break;  // a trailing ";" adds nothing
        std::size_t name = token_length(rest);
        if (name == 0 || name >= rest.size() || rest[name] != '=') return std::nullopt;
        rest.remove_prefix(name + 1);
        if (!rest.empty() && rest.front() == '"') {
            std::size_t i = 1;
            for (; i < rest.size() && rest[i] != '"'; ++i) {
                // Steps over the escaped character, so that an escaped quote does not end the
                // string.
                if (rest[i] == '\\') ++i;
            }
            // There was no closing quote. A backslash as the last character also ends up here,
            // with i past the end.
            if (i >= rest.size()) return std::nullopt;
            rest.remove_prefix(i + 1);
        } else {
            std::size_t value = token_length(rest);
            if (value == 0) return std::nullopt;
            rest.remove_prefix(value);
        }
        // Set only after a whole parameter, so `application/json;` still counts as having none.
        media.has_parameters = true;
    }
    return media;
}

// The name of one header with its own error wording, so that the two readers below can serve every
// header.
struct HeaderTexts {
    std::string_view name;
    std::string_view missing;
    std::string_view not_string;
};

Result<std::string> header_string(const HeaderMap& headers, const HeaderTexts& texts) {
    const std::string* value = headers.find(texts.name);
    if (value == nullptr) return Error(std::string(texts.missing));
    if (!is_header_string(*value)) return Error(std::string(texts.not_string));
    return *value;
}

// Three failures have three texts: the header is absent, is not text, or is not accepted by
// parse_u32_decimal.
Result<std::uint32_t> header_u32(const HeaderMap& headers, const HeaderTexts& texts, std::string_view not_numeric) {
    auto text = ZENAK_TRY(header_string(headers, texts));
    auto number = parse_u32_decimal(text);
    if (!number) return Error(std::string(not_numeric));
    return *number;
}

// A missing type, or one that is not text, means bytes.
std::string request_content_type(const HeaderMap& headers) {
    if (const std::string* value = headers.find("Content-Type"); value != nullptr && is_header_string(*value))
        return *value;
    return std::string(k_octet_stream);
}

std::optional<MediaType> request_media_type(const HeaderMap& headers) {
    return parse_media_type(request_content_type(headers));
}

}  // namespace

Result<InvokeRequest> parse_scheme_request_head(const SchemeRequest& request) {
    HeaderMap headers(request.headers);
    InvokeRequest invoke;
    invoke.command = command_from_url(request.url);

    // Checks only that the type can be parsed; whether it is supported is decided in the body
    // step.
    if (!request_media_type(headers)) return Error("unknown content type");

    invoke.invoke_key = ZENAK_TRY(header_string(headers, {"Shell-Invoke-Key", "missing Shell-Invoke-Key header",
                                                          "Shell invoke key header value must be a string"}));

    invoke.origin_url =
        ZENAK_TRY(header_string(headers, {"Origin", "missing Origin header", "Origin header value must be a string"}));
    if (!parse_url(invoke.origin_url).ok()) return Error("Origin header is not a valid URL");

    invoke.callback = ZENAK_TRY(header_u32(
        headers, {"Shell-Callback", "missing Shell-Callback header", "Shell callback header value must be a string"},
        "Shell callback header value must be a numeric string"));
    invoke.error = ZENAK_TRY(
        header_u32(headers, {"Shell-Error", "missing Shell-Error header", "Shell error header value must be a string"},
                   "Shell error header value must be a numeric string"));

    // Moved last, since the lookups above still need the map.
    invoke.headers = std::move(headers);
    return invoke;
}

Result<void> parse_scheme_request_body(const SchemeRequest& request, InvokeRequest& invoke) {
    // Read from the headers that the head step stored in `invoke`, not from those of `request`.
    const std::string content_type = request_content_type(invoke.headers);
    auto media = parse_media_type(content_type);
    if (!media) return Error("unknown content type");
    // Parameters are not accepted: the page scripts never send any.
    if (!media->has_parameters && media->essence == k_octet_stream) {
        invoke.body = request.body;
    } else if (!media->has_parameters && media->essence == k_json) {
        if (request.body.empty()) {
            // An empty text is not valid JSON and would not parse, so an empty body stands for an
            // object without members.
            invoke.body = nlohmann::json::object();
        } else {
            std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
            invoke.body = ZENAK_TRY(parse_json_text(text));
        }
    } else {
        // Names the type as it was sent, apart from blanks at the ends, so `application/json;
        // charset=utf-8` is refused with its parameter shown.
        return Error("content type " + std::string(trim(content_type)) + " is not implemented");
    }
    return success();
}

Result<InvokeRequest> parse_scheme_request(const SchemeRequest& request) {
    auto invoke = ZENAK_TRY(parse_scheme_request_head(request));
    ZENAK_TRY_VOID(parse_scheme_request_body(request, invoke));
    return invoke;
}

void add_access_control_headers(SchemeResponse& response) {
    response.headers.push_back({"access-control-allow-origin", "*"});
    // Without this, a page of another origin could not read Shell-Response, which tells a result
    // from an error.
    response.headers.push_back({"access-control-expose-headers", "Shell-Response"});
}

SchemeResponse preflight_response() {
    SchemeResponse response;
    response.status = 200;
    // Lets a cross-origin request carry the Shell-* headers, which a browser asks about in its
    // preflight.
    response.headers.push_back({"access-control-allow-headers", "*"});
    add_access_control_headers(response);
    return response;
}

SchemeResponse text_response(int status, std::string_view text) {
    SchemeResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "text/plain"});
    response.body.assign(text.begin(), text.end());
    add_access_control_headers(response);
    return response;
}

SchemeResponse reply_response(InvokeReply reply) {
    SchemeResponse response;
    // An error reply has status 200 as well; the Shell-Response header is what marks it as an
    // error.
    response.status = 200;
    switch (reply.kind()) {
        case InvokeReply::Kind::json:
        case InvokeReply::Kind::error: response.headers.push_back({"Content-Type", std::string(k_json)}); break;
        case InvokeReply::Kind::bytes: response.headers.push_back({"Content-Type", std::string(k_octet_stream)}); break;
    }
    // Read from `reply` before its content is moved out below.
    response.headers.push_back({"Shell-Response", reply.is_error() ? "error" : "ok"});
    // The reply's own text or bytes become the body: a 1 MiB result is not copied.
    if (reply.kind() == InvokeReply::Kind::bytes) {
        response.body = std::move(reply).take_data();
    } else {
        response.body = std::move(reply).take_text();
    }
    add_access_control_headers(response);
    return response;
}

}  // namespace zenak
