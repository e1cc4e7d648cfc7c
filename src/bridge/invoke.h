// One command call as both transport roads hand it to routing, and the one reply it gets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/headers.h"

namespace zenak {

using Bytes = std::vector<std::uint8_t>;

// A call's arguments: a JSON value, or raw bytes (custom-scheme road only).
using InvokeBody = std::variant<nlohmann::json, Bytes>;

struct InvokeRequest {
    std::string command;         // the whole command name, e.g. "plugin:updater|check"
    std::uint32_t callback = 0;  // callback id run with a result
    std::uint32_t error = 0;     // callback id run with an error value
    std::string origin_url;      // the calling document's URL; an absolute URL
    InvokeBody body = nlohmann::json::object();
    HeaderMap headers;
    std::string invoke_key;
};

// The single answer to a call: a result as JSON text, a result as bytes, or an error value
// (kept as its JSON text).
class InvokeReply {
public:
    enum class Kind { json, bytes, error };

    // `text` must be valid JSON.
    static InvokeReply json_text(std::string text);
    static InvokeReply json(const nlohmann::json& value);
    static InvokeReply bytes(Bytes bytes);
    static InvokeReply error(const nlohmann::json& value);
    // An error whose value is a JSON string holding `message`: every error of the shell itself.
    static InvokeReply error_text(std::string_view message);

    Kind kind() const { return m_kind; }
    bool is_error() const { return m_kind == Kind::error; }
    // The JSON text of a result or error. Empty for a byte result.
    const std::string& text() const { return m_text; }
    // The bytes of a byte result. Empty otherwise.
    const Bytes& data() const { return m_bytes; }
    // The bytes, moved out of a reply that is not used again (a 1 MiB result is not copied).
    Bytes take_data() && { return std::move(m_bytes); }
    // The JSON text, moved out likewise.
    std::string take_text() && { return std::move(m_text); }

private:
    InvokeReply(Kind kind, std::string text, Bytes bytes)
        : m_kind(kind), m_text(std::move(text)), m_bytes(std::move(bytes)) {}

    Kind m_kind;
    std::string m_text;
    Bytes m_bytes;
};

// Serialises without ever throwing: invalid UTF-8 in strings becomes U+FFFD.
std::string to_json_text(const nlohmann::json& value);

// Takes a call's reply. Routing runs it at most once (see Resolver); a call that is dropped
// destroys it without running it.
using Responder = std::function<void(InvokeReply)>;

}  // namespace zenak
