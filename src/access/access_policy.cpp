/*
 * Wraps a shared grant table as the policy that the access check consults, reducing the list of
 * matching entries to a yes or no.
 */
#include "access/access_policy.h"

#include "access/grant_table.h"

namespace zenak {
namespace {

class GrantTablePolicy final : public AccessPolicy {
public:
    explicit GrantTablePolicy(std::shared_ptr<const GrantTable> table) : m_table(std::move(table)) {}

    bool allows(std::string_view command, std::string_view window_label, std::string_view webview_label,
                const CallOrigin& origin) const override {
        // The table answers with nullopt, never an empty list, when no entry matches, so
        // has_value() alone means a grant.
        return m_table->resolve_access(command, window_label, webview_label, origin).has_value();
    }

    bool has_app_command_permissions() const override { return m_table->has_app_command_permissions(); }

private:
    std::shared_ptr<const GrantTable> m_table;
};

}  // namespace

std::shared_ptr<const AccessPolicy> grant_table_policy(std::shared_ptr<const GrantTable> table) {
    return std::make_shared<GrantTablePolicy>(std::move(table));
}

}  // namespace zenak
