// Reading JSON text that comes from outside: the page's messages and the update feed's answers.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace zenak {

// Nesting deeper than this is refused: later serialisation walks values recursively.
inline constexpr std::size_t k_json_depth_limit = 128;

// The failure text for nesting deeper than k_json_depth_limit.
inline constexpr std::string_view k_json_too_deep = "recursion limit exceeded";

// Parses `text` as one JSON value, as `Json` (nlohmann::json or nlohmann::ordered_json).
// Failures carry the parser's text ("parse error at line 1, column 2: ..."), or
// k_json_too_deep for nesting deeper than k_json_depth_limit. Parsing stops at the first
// container past the limit, so a hostile text costs no more than the limit's worth of memory.
template <typename Json>
Result<Json> parse_json_text_as(std::string_view text);

inline Result<nlohmann::json> parse_json_text(std::string_view text) {
    return parse_json_text_as<nlohmann::json>(text);
}

}  // namespace zenak
