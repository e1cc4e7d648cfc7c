// The one access check: a table of calls against the grants this program is built with.
#include "access/access_check.h"

#include <gtest/gtest.h>

#include "access/default_grants.h"

namespace zenak {
namespace {

constexpr const char* k_terminal = "https://terminal.example.com";
constexpr const char* k_fetch = "plugin:__SHELL_CHANNEL__|fetch";

// The built-in grants for the web terminal, plus (with `app_permissions`) a local grant of the
// application command "app_command" to the window "main".
AccessRules rules(bool app_permissions) {
    AccessRules rules;
    rules.trusted_origin = k_terminal;
    rules.unchecked_commands = {k_fetch};
    if (!app_permissions) {
        rules.grants = grant_table_policy(std::make_shared<const GrantTable>(build_default_grants(k_terminal).value()));
        return rules;
    }
    auto local = std::make_shared<GrantEntry>();
    local->window_patterns.push_back(*Glob::compile("main"));
    GrantMap allowed;
    allowed["app_command"] = {local};
    rules.grants = grant_table_policy(std::make_shared<const GrantTable>(std::move(allowed), GrantMap{}, true));
    return rules;
}

TEST(AccessCheck, OriginWindowAndCommand) {
    struct Case {
        const char* origin;
        const char* window;
        const char* command;
        bool holds_trusted_key;
        bool app_permissions;
        bool allowed;
    };
    const char* notify = "plugin:notification|notify";
    const Case cases[] = {
        // The web terminal in the main window, with its key.
        {"https://terminal.example.com/", "main", notify, true, false, true},
        {"https://terminal.example.com/a/b?c#d", "main", "plugin:updater|check", true, false, true},
        // The same address without the key: a document posing as the terminal.
        {"https://terminal.example.com/", "main", notify, false, false, false},
        // Another origin, or the terminal's host on another scheme or port.
        {"https://evil.example.com/", "main", notify, false, false, false},
        {"http://terminal.example.com/", "main", notify, false, false, false},
        {"https://terminal.example.com:8443/", "main", notify, false, false, false},
        {"https://terminal.example.com.evil.example/", "main", notify, false, false, false},
        {"nonsense", "main", notify, false, false, false},
        // Another window, or a name that is not a granted command as a whole.
        {"https://terminal.example.com/", "other", notify, true, false, false},
        {"https://terminal.example.com/", "main", "plugin:notification|notify|x", true, false, false},
        {"https://terminal.example.com/", "main", "plugin:process|exit", true, false, false},
        // The application's own content: group commands are always checked; its own commands
        // only when it has command permissions, then by their grants.
        {"shell://localhost/index.html", "main", notify, false, false, false},
        {"shell://localhost/index.html", "main", "app_command", false, false, true},
        {"shell://localhost/index.html", "main", "app_command", false, true, true},
        {"shell://localhost/index.html", "other", "app_command", false, true, false},
        {"shell://localhost/index.html", "main", "another_command", false, true, false},
        // A remote page never calls application commands without a grant.
        {"https://terminal.example.com/", "main", "app_command", true, false, false},
        // The channel's fetch is open to every document.
        {"https://evil.example.com/", "other", k_fetch, false, false, true},
        {"https://evil.example.com/", "other", "plugin:__SHELL_CHANNEL__|fetch|x", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " " + c.window + " " + c.command + (c.holds_trusted_key ? " key" : "") +
                     (c.app_permissions ? " app permissions" : ""));
        const AccessRules r = rules(c.app_permissions);
        auto answer = check_access({c.command, c.origin, c.window, c.window, c.holds_trusted_key}, r);
        EXPECT_EQ(answer.ok(), c.allowed);
        if (!answer.ok()) { EXPECT_EQ(answer.error().text(), access_refused_text(c.command)); }
    }
}

}  // namespace
}  // namespace zenak
