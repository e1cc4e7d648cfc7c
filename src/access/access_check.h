// The access check that every command call passes before it reaches its command group.
//
// Routing works out the call's origin (CallOrigin), asks GrantTable::resolve_access with the
// whole command name and the window and web view labels, and, when nothing comes back,
// answers the call with access_refused_text(command) and does nothing else.
#pragma once

#include <string>
#include <string_view>

#include "access/call_origin.h"
#include "access/grant_table.h"

namespace zenak {

// "Command {} not allowed by ACL", holding the whole command name.
std::string access_refused_text(std::string_view command);

}  // namespace zenak
