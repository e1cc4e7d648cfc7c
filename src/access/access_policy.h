// The grants as the access check consults them. Production uses the grant table; tests may use a
// policy of their own.
#pragma once

#include <memory>
#include <string_view>

#include "access/call_origin.h"

namespace zenak {

class GrantTable;

class AccessPolicy {
public:
    virtual ~AccessPolicy() = default;

    // Whether a grant allows the whole command name `command` from `origin` in the window and
    // web view with these labels. Thread-safe.
    virtual bool allows(std::string_view command, std::string_view window_label, std::string_view webview_label,
                        const CallOrigin& origin) const = 0;

    // Whether the application has command permissions of its own; when it has, local calls of
    // application commands are checked too.
    virtual bool has_app_command_permissions() const = 0;
};

// The grant table as routing's access policy. The table must outlive nothing: it is shared.
std::shared_ptr<const AccessPolicy> grant_table_policy(std::shared_ptr<const GrantTable> table);

}  // namespace zenak
