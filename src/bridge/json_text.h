// Reading JSON text that comes from the page.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.h"

namespace zenak {

// Nesting deeper than this is refused: later serialisation walks values recursively.
inline constexpr std::size_t k_json_depth_limit = 128;

// Parses `text` as one JSON value. Failures carry the parser's text ("parse error at line 1,
// column 2: ..."), or "recursion limit exceeded" for nesting deeper than k_json_depth_limit.
Result<nlohmann::json> parse_json_text(std::string_view text);

}  // namespace zenak
