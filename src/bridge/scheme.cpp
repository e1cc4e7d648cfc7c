/*
 * Looks up response headers by name, ignoring ASCII case, and returns a copy of the first match or
 * nothing.
 */
#include "bridge/scheme.h"

namespace zenak {

std::optional<std::string> SchemeResponse::header(std::string_view name) const {
    for (const auto& [entry_name, value] : headers) {
        if (ascii_iequals(entry_name, name)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> SchemeResponse::content_type() const { return header("Content-Type"); }

}  // namespace zenak
