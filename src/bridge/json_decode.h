// Decoding JSON values into typed values and records, with the error texts of a serde-like
// decoder: "invalid type: {}, expected {}", "invalid value: {}, expected {}",
// "missing field `{}`", "unknown field `{}`, expected {}", "unknown variant `{}`, expected {}".
// Command arguments (bridge/arguments.h) and the records of the command groups (notification
// options, updater headers) are decoded through these, so the texts come from one place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace zenak {

// How a value shows in an error: "null", "boolean `true`", "integer `5`", "integer `-5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string json_unexpected(const nlohmann::json& value);

Error invalid_type(const nlohmann::json& value, std::string_view expected);
Error invalid_value(const nlohmann::json& value, std::string_view expected);
Error missing_field(std::string_view field);
// `expected` lists the accepted names; see one_of.
Error unknown_field(std::string_view field, std::initializer_list<std::string_view> expected);
Error unknown_variant(std::string_view variant, std::initializer_list<std::string_view> expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are no variants" for an empty list.
std::string one_of(std::initializer_list<std::string_view> names);

// JsonDecoder<T>::decode(value) -> Result<T>, and JsonDecoder<T>::expected, the text after
// "expected" in a type error. Specialised below for the types commands use; a record type
// gets its own specialisation next to it (usually written with ObjectReader).
template <typename T, typename Enable = void>
struct JsonDecoder;

template <typename T>
Result<T> decode_json(const nlohmann::json& value) {
    return JsonDecoder<T>::decode(value);
}

namespace json_decode_detail {

// Integers of every width share one reader: a float is a type error, a number out of range
// an invalid value, as the decoder reports them.
template <typename T>
Result<T> decode_integer(const nlohmann::json& value, std::string_view expected) {
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(value, expected);
        return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (n < 0) return invalid_value(value, expected);
            if (static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return invalid_value(value, expected);
        } else {
            if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                n > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                return invalid_value(value, expected);
        }
        return static_cast<T>(n);
    }
    return invalid_type(value, expected);
}

}  // namespace json_decode_detail

#define ZENAK_JSON_INTEGER_DECODER(type, name)                                \
    template <>                                                               \
    struct JsonDecoder<type> {                                                \
        static constexpr std::string_view expected = name;                    \
        static Result<type> decode(const nlohmann::json& value) {             \
            return json_decode_detail::decode_integer<type>(value, expected); \
        }                                                                     \
    };
ZENAK_JSON_INTEGER_DECODER(std::uint8_t, "u8")
ZENAK_JSON_INTEGER_DECODER(std::uint16_t, "u16")
ZENAK_JSON_INTEGER_DECODER(std::uint32_t, "u32")
ZENAK_JSON_INTEGER_DECODER(std::uint64_t, "u64")
ZENAK_JSON_INTEGER_DECODER(std::int8_t, "i8")
ZENAK_JSON_INTEGER_DECODER(std::int16_t, "i16")
ZENAK_JSON_INTEGER_DECODER(std::int32_t, "i32")
ZENAK_JSON_INTEGER_DECODER(std::int64_t, "i64")
#undef ZENAK_JSON_INTEGER_DECODER

template <>
struct JsonDecoder<double> {
    static constexpr std::string_view expected = "f64";
    static Result<double> decode(const nlohmann::json& value) {
        if (!value.is_number()) return invalid_type(value, expected);
        return value.get<double>();
    }
};

template <>
struct JsonDecoder<bool> {
    static constexpr std::string_view expected = "a boolean";
    static Result<bool> decode(const nlohmann::json& value) {
        if (!value.is_boolean()) return invalid_type(value, expected);
        return value.get<bool>();
    }
};

template <>
struct JsonDecoder<std::string> {
    static constexpr std::string_view expected = "a string";
    static Result<std::string> decode(const nlohmann::json& value) {
        if (!value.is_string()) return invalid_type(value, expected);
        return value.get<std::string>();
    }
};

// Any JSON value at all.
template <>
struct JsonDecoder<nlohmann::json> {
    static constexpr std::string_view expected = "any valid JSON value";
    static Result<nlohmann::json> decode(const nlohmann::json& value) { return value; }
};

// null means absent.
template <typename T>
struct JsonDecoder<std::optional<T>> {
    static constexpr std::string_view expected = JsonDecoder<T>::expected;
    static Result<std::optional<T>> decode(const nlohmann::json& value) {
        if (value.is_null()) return std::optional<T>();
        auto inner = JsonDecoder<T>::decode(value);
        if (!inner.ok()) return inner.error();
        return std::optional<T>(std::move(inner).value());
    }
};

template <typename T>
struct JsonDecoder<std::vector<T>> {
    static constexpr std::string_view expected = "a sequence";
    static Result<std::vector<T>> decode(const nlohmann::json& value) {
        if (!value.is_array()) return invalid_type(value, expected);
        std::vector<T> out;
        out.reserve(value.size());
        for (const auto& item : value) {
            auto decoded = JsonDecoder<T>::decode(item);
            if (!decoded.ok()) return decoded.error();
            out.push_back(std::move(decoded).value());
        }
        return out;
    }
};

template <typename T>
struct JsonDecoder<std::map<std::string, T>> {
    static constexpr std::string_view expected = "a map";
    static Result<std::map<std::string, T>> decode(const nlohmann::json& value) {
        if (!value.is_object()) return invalid_type(value, expected);
        std::map<std::string, T> out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto decoded = JsonDecoder<T>::decode(it.value());
            if (!decoded.ok()) return decoded.error();
            out.insert_or_assign(it.key(), std::move(decoded).value());
        }
        return out;
    }
};

// A two-element array such as ["name", "value"].
template <typename A, typename B>
struct JsonDecoder<std::pair<A, B>> {
    static constexpr std::string_view expected = "a tuple of size 2";
    static Result<std::pair<A, B>> decode(const nlohmann::json& value) {
        if (!value.is_array()) return invalid_type(value, expected);
        if (value.size() < 2)
            return Error("invalid length " + std::to_string(value.size()) + ", expected a tuple of size 2");
        if (value.size() > 2)
            return Error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        auto first = JsonDecoder<A>::decode(value[0]);
        if (!first.ok()) return first.error();
        auto second = JsonDecoder<B>::decode(value[1]);
        if (!second.ok()) return second.error();
        return std::pair<A, B>(std::move(first).value(), std::move(second).value());
    }
};

// Reads the fields of one JSON object as a record:
//
//   auto reader = ZENAK_TRY(ObjectReader::open(value, "struct Attachment"));
//   auto id = ZENAK_TRY(reader.required<std::string>("id"));
//   auto silent = ZENAK_TRY(reader.or_default<bool>("silent", false));
//
// Fields are read in the order the caller asks for them, so the first failing field
// decides the error.
class ObjectReader {
public:
    // Fails with "invalid type: {}, expected {expected}" unless `value` is an object.
    // `value` must outlive the reader.
    static Result<ObjectReader> open(const nlohmann::json& value, std::string_view expected);

    // Missing: "missing field `{}`". null is decoded like any other value (a type error for
    // most types).
    template <typename T>
    Result<T> required(std::string_view key) const {
        const nlohmann::json* member = find(key);
        if (member == nullptr) return missing_field(key);
        return decode_json<T>(*member);
    }

    // Missing or null: absent.
    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        const nlohmann::json* member = find(key);
        if (member == nullptr || member->is_null()) return std::optional<T>();
        auto decoded = decode_json<T>(*member);
        if (!decoded.ok()) return decoded.error();
        return std::optional<T>(std::move(decoded).value());
    }

    // Missing: `fallback`. null is decoded (so a null boolean is a type error).
    template <typename T>
    Result<T> or_default(std::string_view key, T fallback) const {
        const nlohmann::json* member = find(key);
        if (member == nullptr) return fallback;
        return decode_json<T>(*member);
    }

    // nullptr when the object has no member `key`.
    const nlohmann::json* find(std::string_view key) const;
    // Fails with "unknown field `{}`, expected {}" for the first member not in `known`.
    Result<void> deny_unknown_fields(std::initializer_list<std::string_view> known) const;
    const nlohmann::json& value() const { return *m_value; }

private:
    explicit ObjectReader(const nlohmann::json& value) : m_value(&value) {}
    const nlohmann::json* m_value;
};

}  // namespace zenak
