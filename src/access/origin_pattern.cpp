#include "access/origin_pattern.h"

namespace zenak {

// Interim: until the URL pattern matcher is in place every remote origin is refused, so the
// access check fails closed.
Result<OriginPattern> OriginPattern::parse(std::string_view text) {
    if (text.empty()) return Error("empty origin pattern");
    return OriginPattern(std::string(text), nullptr);
}

bool OriginPattern::accepts(std::string_view) const {
    return false;
}

}  // namespace zenak
