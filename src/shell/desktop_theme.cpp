/*
 * Picks dark or light from the preference flag first, then from how the theme name ends.
 */
#include "shell/desktop_theme.h"

#include <cctype>

namespace zenak::shell {
namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        // Only `text` is lowered, so `suffix` must already be lower case; the cast keeps tolower
        // defined for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(text[i])) != suffix[i]) return false;
    }
    return true;
}

}  // namespace

platform::Theme theme_of_settings(bool prefers_dark, std::string_view theme_name) {
    if (prefers_dark || ends_with_ignoring_case(theme_name, "-dark") || ends_with_ignoring_case(theme_name, ":dark")) {
        return platform::Theme::Dark;
    }
    return platform::Theme::Light;
}

}  // namespace zenak::shell
