// The message-handler road: the JSON text a page posts to the `ipc` script message handler,
// and the scripts that carry answers back into the page.
//
// Properties: parsing never crashes; a parsed message holds exactly the members of the JSON
// object it came from, and only valid header names and values; the console.error script of a
// failure is one call whose argument is a JSON string of the failure text, so no text can
// break out of it; a reply script runs the right callback with an argument that reads back as
// the reply's JSON, in the plain form and in the JSON.parse('...') form used for large replies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/headers.h"
#include "bridge/json_text.h"
#include "bridge/reply_script.h"
#include "bridge/transport.h"
#include "fuzz_check.h"

namespace {

using namespace zenak;
using nlohmann::json;

constexpr std::string_view k_call_prefix = "window.__SHELL_INTERNALS__.runCallback(";

// Any JSON text, without the depth limit put on page input: a reply may wrap a value that was
// at that limit.
json parse_any(std::string_view text) {
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    ZENAK_FUZZ_CHECK(!value.is_discarded());
    return value;
}

// Reads back a script argument: plain JSON text, or JSON.parse('...') of a single-quoted
// literal in which only backslash and quote are escaped. A line break inside the literal
// would end the script with a syntax error, so there must be none.
json read_argument(std::string_view argument) {
    constexpr std::string_view open = "JSON.parse('";
    constexpr std::string_view close = "')";
    if (argument.starts_with(open)) {
        ZENAK_FUZZ_CHECK(argument.ends_with(close));
        std::string_view literal = argument.substr(open.size(), argument.size() - open.size() - close.size());
        std::string text;
        for (std::size_t i = 0; i < literal.size(); ++i) {
            ZENAK_FUZZ_CHECK(literal[i] != '\n' && literal[i] != '\r' && literal[i] != '\'');
            if (literal[i] == '\\') {
                ZENAK_FUZZ_CHECK(i + 1 < literal.size() && (literal[i + 1] == '\\' || literal[i + 1] == '\''));
                ++i;
            }
            text += literal[i];
        }
        return parse_any(text);
    }
    return parse_any(argument);
}

json read_reply_call(const std::string& script, std::uint32_t expected_id) {
    ZENAK_FUZZ_CHECK(script.starts_with(k_call_prefix) && script.ends_with(")"));
    std::string_view inner(script);
    inner = inner.substr(k_call_prefix.size(), inner.size() - k_call_prefix.size() - 1);
    const std::string id = std::to_string(expected_id) + ", ";
    ZENAK_FUZZ_CHECK(inner.starts_with(id));
    return read_argument(inner.substr(id.size()));
}

void check_console_error(const std::string& message) {
    const std::string script = console_error_script(message);
    ZENAK_FUZZ_CHECK(script.starts_with("console.error(") && script.ends_with(")"));
    auto argument = parse_json_text(std::string_view(script).substr(14, script.size() - 15));
    ZENAK_FUZZ_CHECK(argument.ok() && argument->is_string());
    if (fuzz::is_utf8(message)) ZENAK_FUZZ_CHECK(argument->get<std::string>() == message);
}

void check_parsed(const json& value, const InvokeRequest& request) {
    ZENAK_FUZZ_CHECK(value.is_object());
    ZENAK_FUZZ_CHECK(value.at("cmd") == request.command);
    ZENAK_FUZZ_CHECK(value.at("callback") == request.callback && value.at("error") == request.error);
    ZENAK_FUZZ_CHECK(value.at("__SHELL_INVOKE_KEY__") == request.invoke_key);
    ZENAK_FUZZ_CHECK(std::get<json>(request.body) == value.at("payload"));
    for (const auto& [name, header_value] : request.headers.entries())
        ZENAK_FUZZ_CHECK(is_token(name) && is_field_value(header_value));
}

void check_replies(const json& value, std::uint32_t callback, std::uint32_t error) {
    const std::string text = to_json_text(value);
    ZENAK_FUZZ_CHECK(read_reply_call(reply_script(InvokeReply::json(value), callback, error), callback) ==
                     read_argument(text));
    ZENAK_FUZZ_CHECK(read_reply_call(reply_script(InvokeReply::error(value), callback, error), error) ==
                     read_argument(text));

    // Past the size threshold objects and arrays take the JSON.parse form.
    const json large = json::array({std::string(k_json_parse_threshold, 'x'), value});
    const std::string large_script = reply_script(InvokeReply::json(large), callback, error);
    ZENAK_FUZZ_CHECK(large_script.find("JSON.parse('") != std::string::npos);
    ZENAK_FUZZ_CHECK(read_reply_call(large_script, callback) == read_argument(to_json_text(large)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = fuzz::as_text(data, size);
    auto parsed = parse_script_message(body);
    auto value = parse_json_text(body);
    if (parsed.ok()) {
        ZENAK_FUZZ_CHECK(value.ok());
        check_parsed(*value, *parsed);
    } else {
        ZENAK_FUZZ_CHECK(!parsed.error().text().empty());
        check_console_error(parsed.error().text());
    }
    check_console_error(std::string(body));

    if (value.ok()) check_replies(*value, size > 0 ? data[0] : 0, 0xFFFFFFFFu);

    Bytes bytes(data, data + size);
    const json as_numbers = read_reply_call(reply_script(InvokeReply::bytes(bytes), 7, 8), 7);
    ZENAK_FUZZ_CHECK(as_numbers.is_array() && as_numbers.size() == size);
    for (std::size_t i = 0; i < size; ++i) ZENAK_FUZZ_CHECK(as_numbers[i] == data[i]);
    return 0;
}
