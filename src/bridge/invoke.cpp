/*
 * Builds the replies to a call through named factories, so that a JSON value is turned into its
 * text here, before a transport sees it, and a reply's kind tells which of its two payload members
 * to read.
 */
#include "bridge/invoke.h"

namespace zenak {

std::string to_json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

InvokeReply InvokeReply::json_text(std::string text) { return InvokeReply(Kind::json, std::move(text), {}); }

InvokeReply InvokeReply::json(const nlohmann::json& value) { return InvokeReply(Kind::json, to_json_text(value), {}); }

InvokeReply InvokeReply::bytes(Bytes bytes) { return InvokeReply(Kind::bytes, {}, std::move(bytes)); }

InvokeReply InvokeReply::error(const nlohmann::json& value) {
    return InvokeReply(Kind::error, to_json_text(value), {});
}

InvokeReply InvokeReply::error_text(std::string_view message) { return error(nlohmann::json(std::string(message))); }

}  // namespace zenak
