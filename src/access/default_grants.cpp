/*
 * Builds the grant table from a fixed list of command names and an origin given by the caller. The
 * origin and label patterns are compiled first, so an invalid origin returns an error before any
 * entry exists. The names become the keys of the allowed map, so adding one to the list grants it.
 */
#include "access/default_grants.h"

#include <string>

namespace zenak {

// Built on the first call and kept until the process ends, so the returned reference stays valid.
const std::vector<std::string_view>& default_granted_commands() {
    // The notification group's default set, the process group's restart (never exit), and
    // the updater group's default set. std::map keeps them byte-wise sorted in the table.
    static const std::vector<std::string_view> names = {
        "plugin:notification|batch",
        "plugin:notification|cancel",
        "plugin:notification|check_permissions",
        "plugin:notification|create_channel",
        "plugin:notification|delete_channel",
        "plugin:notification|get_active",
        "plugin:notification|get_pending",
        "plugin:notification|is_permission_granted",
        "plugin:notification|list_channels",
        "plugin:notification|notify",
        "plugin:notification|permission_state",
        "plugin:notification|register_action_types",
        "plugin:notification|register_listener",
        "plugin:notification|remove_active",
        "plugin:notification|request_permission",
        "plugin:notification|show",
        "plugin:process|restart",
        "plugin:updater|check",
        "plugin:updater|download",
        "plugin:updater|download_and_install",
        "plugin:updater|install",
        "plugin:updater|last_rollback",
    };
    return names;
}

Result<GrantTable> build_default_grants(std::string_view origin) {
    OriginPattern origin_pattern = ZENAK_TRY(OriginPattern::parse(origin));
    Glob main_label = ZENAK_TRY(Glob::compile("main"));

    // One entry serves all the names, so a change to it changes the context of every granted
    // command.
    auto entry = std::make_shared<GrantEntry>();
    entry->remote_origin = std::move(origin_pattern);
    entry->window_patterns = {main_label};
    entry->webview_patterns = {main_label};

    GrantMap allowed;
    for (std::string_view name : default_granted_commands()) { allowed[std::string(name)] = {entry}; }
    // With the flag false, the access check lets a non-group command from local content through
    // without a grant.
    return GrantTable(std::move(allowed), GrantMap{}, /*has_app_command_permissions=*/false);
}

}  // namespace zenak
