/*
 * Decodes a call that the page posts as one JSON text into an InvokeRequest, and builds the script
 * that logs a message to the page's console. Parsing, the object check and the field reads run in
 * sequence, and the first failure ends the decoding with its error. The origin URL is not read
 * from the message, so it is still empty in the returned request.
 */
#include "bridge/transport.h"

#include "bridge/headers.h"
#include "bridge/json_decode.h"
#include "bridge/json_text.h"

namespace zenak {
namespace {

Result<HeaderMap> decode_headers(const nlohmann::json& value) {
    if (!value.is_object()) return invalid_type(value, "a map");
    HeaderMap headers;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const nlohmann::json& header_value = it.value();
        if (!header_value.is_string()) return invalid_type(header_value, "a string");
        const auto& text = header_value.get_ref<const std::string&>();
        // Names and values are checked before they enter the map, so one bad header refuses the
        // whole call.
        if (!is_token(it.key()) || !is_field_value(text))
            return Error("invalid header `" + it.key() + "` `" + text + "`");
        headers.append(it.key(), text);
    }
    return headers;
}

// `options`: absent or null, or an object with `headers` (names to strings, default empty)
// and `customProtocolIpcBlocked` (default false).
Result<HeaderMap> decode_options(const ObjectReader& message) {
    const nlohmann::json* options = message.find("options");
    if (options == nullptr || options->is_null()) return HeaderMap();
    auto reader = ZENAK_TRY(ObjectReader::open(*options, "struct RequestOptions"));
    HeaderMap headers;
    // Only a missing `headers` gives an empty map; an explicit null reaches decode_headers and is
    // a type error there.
    if (const nlohmann::json* value = reader.find("headers")) headers = ZENAK_TRY(decode_headers(*value));
    // Only its type matters to the shell; the page sets it for its own bookkeeping.
    (void)ZENAK_TRY(reader.or_default<bool>("customProtocolIpcBlocked", false));
    return headers;
}

}  // namespace

Result<InvokeRequest> parse_script_message(std::string_view body) {
    auto value = ZENAK_TRY(parse_json_text(body));
    auto message = ZENAK_TRY(ObjectReader::open(value, "struct Message"));

    InvokeRequest request;
    request.command = ZENAK_TRY(message.required<std::string>("cmd"));
    request.callback = ZENAK_TRY(message.required<std::uint32_t>("callback"));
    request.error = ZENAK_TRY(message.required<std::uint32_t>("error"));
    // Only presence is checked, as a null payload is a valid argument. The pointer leads into
    // `value`, and the copy waits until the other fields have decoded.
    const nlohmann::json* payload = message.find("payload");
    if (payload == nullptr) return missing_field("payload");
    request.headers = ZENAK_TRY(decode_options(message));
    request.invoke_key = ZENAK_TRY(message.required<std::string>("__SHELL_INVOKE_KEY__"));
    request.body = *payload;
    return request;
}

std::string console_error_script(std::string_view message) {
    // The message goes in as a JSON string literal, so quotes and line breaks in it cannot end the
    // argument early.
    return "console.error(" + to_json_text(nlohmann::json(std::string(message))) + ")";
}

}  // namespace zenak
