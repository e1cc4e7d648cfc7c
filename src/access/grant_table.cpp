/*
 * Finds the grant entries that let a command run from a given origin and window. A lookup takes
 * the command's entries by exact name, then keeps those whose origin and labels both match.
 * Callers receive shared pointers to const entries, which stay valid after the table's lock is
 * released.
 */
#include "access/grant_table.h"

#include <algorithm>

namespace zenak {

bool GrantEntry::matches_origin(const CallOrigin& origin) const {
    if (origin.kind() == OriginKind::local) return !remote_origin.has_value();
    if (!remote_origin.has_value()) return false;
    // Without a parsed URL, the text is parsed anew for each entry tried, and text that does not
    // parse is refused.
    return origin.parsed_url() ? remote_origin->accepts(*origin.parsed_url()) : remote_origin->accepts(origin.url());
}

bool GrantEntry::matches_labels(std::string_view window_label, std::string_view webview_label) const {
    auto any_matches = [](const std::vector<Glob>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const Glob& glob) { return glob.matches(label); });
    };
    // Either label is enough: with both lists holding "main", a web view "side" in the window
    // "main" still matches. An empty list matches nothing.
    return any_matches(webview_patterns, webview_label) || any_matches(window_patterns, window_label);
}

GrantTable::GrantTable(GrantMap allowed, GrantMap denied, bool has_app_command_permissions)
    : m_allowed(std::move(allowed)),
      m_denied(std::move(denied)),
      m_has_app_command_permissions(has_app_command_permissions) {}

GrantTable::GrantTable(GrantTable&& other) noexcept
    : m_has_app_command_permissions(other.m_has_app_command_permissions) {
    // The maps are moved in the body, not in the initialiser list, because the other table's lock
    // must be held first.
    MutexLock lock(other.m_mutex);
    m_allowed = std::move(other.m_allowed);
    m_denied = std::move(other.m_denied);
}

std::optional<std::vector<std::shared_ptr<const GrantEntry>>> GrantTable::resolve_access(
    std::string_view command, std::string_view window_label, std::string_view webview_label,
    const CallOrigin& origin) const {
    MutexLock lock(m_mutex);
    // The map's transparent comparator lets a string_view be looked up without building a string.
    auto found = m_allowed.find(command);
    if (found == m_allowed.end()) return std::nullopt;
    std::vector<std::shared_ptr<const GrantEntry>> matching;
    for (const auto& entry : found->second) {
        if (entry->matches_origin(origin) && entry->matches_labels(window_label, webview_label)) {
            matching.push_back(entry);
        }
    }
    if (matching.empty()) return std::nullopt;
    return matching;
}

std::vector<std::string> GrantTable::allowed_commands() const {
    MutexLock lock(m_mutex);
    std::vector<std::string> names;
    names.reserve(m_allowed.size());
    for (const auto& [name, entries] : m_allowed) names.push_back(name);
    return names;
}

std::vector<std::shared_ptr<const GrantEntry>> GrantTable::allowed_entries(std::string_view command) const {
    MutexLock lock(m_mutex);
    auto found = m_allowed.find(command);
    if (found == m_allowed.end()) return {};
    return found->second;
}

std::size_t GrantTable::denied_count() const {
    MutexLock lock(m_mutex);
    return m_denied.size();
}

}  // namespace zenak
