/*
 * Picks the first reported name that has text left after trimming, else the configured one.
 */
#include "platform/macos/display_name.h"

namespace zenak::platform::macos {

namespace {

constexpr std::string_view k_white_space = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(k_white_space);
    if (first == std::string_view::npos) return {};
    // For "  Ab " the first index is 2 and the last is 3, so the length is 2.
    return text.substr(first, text.find_last_not_of(k_white_space) - first + 1);
}

}  // namespace

std::string menu_display_name(const std::vector<std::string>& reported, std::string_view configured) {
    for (const std::string& name : reported) {
        if (std::string_view kept = trimmed(name); !kept.empty()) return std::string(kept);
    }
    // Returned as given, without trimming, even when empty.
    return std::string(configured);
}

}  // namespace zenak::platform::macos
