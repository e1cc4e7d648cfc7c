/*
 * Settles a call by a series of early exits: a name on the unchecked list passes before its origin
 * is even classified, and a non-group command from local content passes when the application has
 * no command permissions. Whatever is left must pass the trusted-key test and then find a grant,
 * and both refusals give the same text.
 */
#include "access/access_check.h"

#include <algorithm>

#include "support/url.h"

namespace zenak {
namespace {

// Only the serialized origin is compared, so the path and query of the calling URL play no part.
bool names_trusted_origin(std::string_view url, const std::string& trusted_origin) {
    if (trusted_origin.empty()) return false;
    auto parsed = parse_url(url);
    return parsed.ok() && parsed->origin() == trusted_origin;
}

}  // namespace

std::string access_refused_text(std::string_view command) {
    std::string text = "Command ";
    text += command;
    text += " not allowed by ACL";
    return text;
}

Result<void> check_access(const AccessCall& call, const AccessRules& rules) {
    if (std::find(rules.unchecked_commands.begin(), rules.unchecked_commands.end(), call.command) !=
        rules.unchecked_commands.end()) {
        return success();
    }
    const CallOrigin origin = rules.local.classify(call.origin_url);
    const bool group_command = call.command.starts_with(k_group_command_prefix);
    const bool checked =
        group_command || origin.kind() == OriginKind::remote || rules.grants->has_app_command_permissions();
    if (!checked) return success();
    const bool posing_as_trusted =
        !call.holds_trusted_key && names_trusted_origin(call.origin_url, rules.trusted_origin);
    if (posing_as_trusted || !rules.grants->allows(call.command, call.window_label, call.webview_label, origin)) {
        return Error(access_refused_text(call.command));
    }
    return success();
}

}  // namespace zenak
