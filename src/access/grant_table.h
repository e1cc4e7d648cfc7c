// The command grants: which commands the hosted page may call, from where, and in which
// window and web view.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/call_origin.h"
#include "access/origin_pattern.h"
#include "support/glob.h"
#include "support/thread_annotations.h"

namespace zenak {

// One allowed command in one context.
struct GrantEntry {
    // Absent: a local context (the application's own content). Present: a remote context
    // whose origin pattern must accept the calling page's URL.
    std::optional<OriginPattern> remote_origin;
    std::vector<Glob> window_patterns;
    std::vector<Glob> webview_patterns;
    std::optional<std::uint64_t> scope_id;

    // A local context matches a local origin only; a remote context matches a remote origin
    // whose URL its pattern accepts.
    bool matches_origin(const CallOrigin& origin) const;
    // At least one web view pattern matches the web view label, or at least one window
    // pattern matches the window label.
    bool matches_labels(std::string_view window_label, std::string_view webview_label) const;
};

using GrantMap = std::map<std::string, std::vector<std::shared_ptr<const GrantEntry>>, std::less<>>;

// Built once at start-up and read-only afterwards. Every read takes the table's own lock.
class GrantTable {
public:
    GrantTable(GrantMap allowed, GrantMap denied, bool has_app_command_permissions);
    GrantTable(GrantTable&& other) noexcept;
    GrantTable& operator=(GrantTable&&) = delete;
    GrantTable(const GrantTable&) = delete;
    GrantTable& operator=(const GrantTable&) = delete;

    // The grant entries of `command` (the whole command name, compared exactly) whose context
    // matches `origin` and whose label patterns match the calling window or web view; nothing
    // when the call is not allowed. A returned list is never empty. Does no I/O and blocks
    // only on the table's lock.
    std::optional<std::vector<std::shared_ptr<const GrantEntry>>> resolve_access(std::string_view command,
                                                                                 std::string_view window_label,
                                                                                 std::string_view webview_label,
                                                                                 const CallOrigin& origin) const;

    // Whether the application has command permissions of its own (routing consults this to
    // decide whether local calls of application commands are checked).
    bool has_app_command_permissions() const { return m_has_app_command_permissions; }

    // The allowed command names, byte-wise sorted.
    std::vector<std::string> allowed_commands() const;
    // The entries allowed for exactly `command`; empty when it has none.
    std::vector<std::shared_ptr<const GrantEntry>> allowed_entries(std::string_view command) const;
    std::size_t denied_count() const;

private:
    mutable Mutex m_mutex;
    GrantMap m_allowed GUARDED_BY(m_mutex);
    // Kept beside the allowed map; resolving does not consult it (no command is denied
    // explicitly in this program).
    GrantMap m_denied GUARDED_BY(m_mutex);
    bool m_has_app_command_permissions;
};

}  // namespace zenak
