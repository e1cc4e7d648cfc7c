/*
 * Turns JSON values that fail to decode into error texts, and gives record decoders their view of
 * an object. The type and value errors describe the offending value through one function, and the
 * field and variant errors list the accepted names through another, so a wording changed there
 * changes in every error built on it. ObjectReader borrows the JSON object it was opened on and
 * hands out pointers into it, so that object must stay alive and unmodified while either is in
 * use.
 */
#include "bridge/json_decode.h"

#include <cstdio>

namespace zenak {
namespace {

// A string as the decoder quotes it in messages: double quotes, with quotes, backslashes and
// control characters escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    // Read as unsigned char so that UTF-8 bytes from 0x80 up are not negative; as signed values
    // they would pass the `< 0x20` test and be escaped one by one.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Keeps a float recognisable as one: text made of digits alone gets ".0" added. Text with a point
// or an exponent, such as 1.5 or 1e+20, stays as it is, and the "n" in the search set leaves alone
// the "null" that the library writes for NaN and infinity.
std::string float_text(const nlohmann::json& value) {
    std::string text = value.dump();
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string json_unexpected(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_integer: return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + float_text(value) + "`";
        case nlohmann::json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::binary: return "byte array";
        // A discarded value, the library's mark for a failed parse, has no wording of its own and
        // takes the fallback below the switch.
        case nlohmann::json::value_t::discarded: break;
    }
    return "unit value";
}

Error invalid_type(const nlohmann::json& value, std::string_view expected) {
    return Error("invalid type: " + json_unexpected(value) + ", expected " + std::string(expected));
}

Error invalid_value(const nlohmann::json& value, std::string_view expected) {
    return Error("invalid value: " + json_unexpected(value) + ", expected " + std::string(expected));
}

Error missing_field(std::string_view field) { return Error("missing field `" + std::string(field) + "`"); }

std::string one_of(std::initializer_list<std::string_view> names) {
    std::string out;
    switch (names.size()) {
        case 0: return "there are no variants";
        case 1: return "`" + std::string(*names.begin()) + "`";
        case 2: return "`" + std::string(*names.begin()) + "` or `" + std::string(*(names.begin() + 1)) + "`";
        default: break;
    }
    out = "one of ";
    bool first = true;
    for (std::string_view name : names) {
        if (!first) out += ", ";
        out += "`" + std::string(name) + "`";
        first = false;
    }
    return out;
}

Error unknown_field(std::string_view field, std::initializer_list<std::string_view> expected) {
    // The empty list is handled before one_of is asked, because its text for that case speaks of
    // variants, not fields.
    if (expected.size() == 0) return Error("unknown field `" + std::string(field) + "`, there are no fields");
    return Error("unknown field `" + std::string(field) + "`, expected " + one_of(expected));
}

Error unknown_variant(std::string_view variant, std::initializer_list<std::string_view> expected) {
    if (expected.size() == 0) return Error("unknown variant `" + std::string(variant) + "`, there are no variants");
    return Error("unknown variant `" + std::string(variant) + "`, expected " + one_of(expected));
}

Result<ObjectReader> ObjectReader::open(const nlohmann::json& value, std::string_view expected) {
    if (!value.is_object()) return invalid_type(value, expected);
    return ObjectReader(value);
}

const nlohmann::json* ObjectReader::find(std::string_view key) const {
    auto it = m_value->find(key);
    if (it == m_value->end()) return nullptr;
    return &*it;
}

Result<void> ObjectReader::deny_unknown_fields(std::initializer_list<std::string_view> known) const {
    // Members are visited in the order of the library's map, which sorts by key, not in the order
    // of the text. With `{"b":1,"a":2}` and neither name known, the error names `a`.
    for (auto it = m_value->begin(); it != m_value->end(); ++it) {
        bool is_known = false;
        for (std::string_view name : known) is_known = is_known || it.key() == name;
        if (!is_known) return unknown_field(it.key(), known);
    }
    return success();
}

}  // namespace zenak
