// The access check that every command call passes before it reaches its command group.
//
// Routing hands over what it knows of the call (AccessCall) and the application's rules
// (AccessRules); when the answer is an error, routing rejects the call with that error's text
// and does nothing else.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/access_policy.h"
#include "access/local_origin.h"
#include "support/result.h"

namespace zenak {

// A command name with this prefix names a command group's command; any other names an
// application command.
inline constexpr std::string_view k_group_command_prefix = "plugin:";

// "Command {} not allowed by ACL", holding the whole command name.
std::string access_refused_text(std::string_view command);

struct AccessRules {
    // Which calling URLs are the application's own content.
    LocalOrigins local;
    // The serialized origin whose documents are given the trusted invoke key; empty when the
    // application trusts no origin.
    std::string trusted_origin;
    // The grants.
    std::shared_ptr<const AccessPolicy> grants;
    // Whole command names that any document may call (the channel's fetch, which only hands
    // a document data that was already sent to it).
    std::vector<std::string> unchecked_commands;
};

struct AccessCall {
    // The whole command name, as "plugin:<group>|<command>" or an application command's name.
    std::string_view command;
    // The calling document's URL or origin, as the engine named it to the road.
    std::string_view origin_url;
    std::string_view window_label;
    std::string_view webview_label;
    // Whether the calling document was given the trusted origin's invoke key.
    bool holds_trusted_key = false;
};

// Allowed, or access_refused_text(call.command). A group command, and any call from a remote
// origin, needs a grant; an application command from local content needs one only when the
// application has command permissions of its own. A call that names the trusted origin but
// comes from a document without its key is refused whatever the grants say: both roads name
// the calling frame's origin as the engine knows it (the scheme road's Origin header, the
// message road's frame origin), and the key is a second line behind that.
Result<void> check_access(const AccessCall& call, const AccessRules& rules);

}  // namespace zenak
