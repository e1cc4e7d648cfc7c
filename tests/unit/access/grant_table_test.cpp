#include "access/access_check.h"
#include "access/default_grants.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

std::shared_ptr<const GrantEntry> local_entry(std::vector<std::string> windows, std::vector<std::string> webviews) {
    auto entry = std::make_shared<GrantEntry>();
    for (const auto& w : windows) entry->window_patterns.push_back(*Glob::compile(w));
    for (const auto& v : webviews) entry->webview_patterns.push_back(*Glob::compile(v));
    return entry;
}

TEST(AccessRefusal, HoldsTheWholeCommandName) {
    EXPECT_EQ(access_refused_text("plugin:process|exit"), "Command plugin:process|exit not allowed by ACL");
    EXPECT_EQ(access_refused_text("plugin:updater|check|x"), "Command plugin:updater|check|x not allowed by ACL");
    EXPECT_EQ(access_refused_text(""), "Command  not allowed by ACL");
}

TEST(GrantTable, LocalContextsAndLabels) {
    // One command with a local entry for window "main" and another for web view "side-*".
    GrantMap allowed;
    allowed["app_command"] = {local_entry({"main"}, {}), local_entry({}, {"side-*"})};
    GrantTable table(std::move(allowed), {}, false);

    struct Case {
        const char* command;
        const char* window;
        const char* webview;
        bool local;
        std::size_t expected_entries;  // 0: refused
    };
    const Case cases[] = {
        {"app_command", "main", "other", true, 1},
        {"app_command", "other", "side-1", true, 1},
        {"app_command", "main", "side-1", true, 2},
        {"app_command", "Main", "other", true, 0},
        {"app_command", "other", "Side-1", true, 0},
        {"app_command", "main", "main", false, 0},   // a local context never matches a remote origin
        {"app_command|x", "main", "main", true, 0},  // whole-name comparison
        {"App_command", "main", "main", true, 0},
        {"app_comman", "main", "main", true, 0},
        {"", "main", "main", true, 0},
    };
    for (const Case& c : cases) {
        CallOrigin origin = c.local ? CallOrigin::local() : CallOrigin::remote("https://example.com/");
        auto result = table.resolve_access(c.command, c.window, c.webview, origin);
        SCOPED_TRACE(std::string(c.command) + " " + c.window + " " + c.webview);
        if (c.expected_entries == 0) {
            EXPECT_FALSE(result.has_value());
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->size(), c.expected_entries);
        }
    }
}

TEST(DefaultGrants, HoldsTheTwentyTwoCommandsInByteOrder) {
    auto table = build_default_grants("https://terminal.zenak.cloud");
    ASSERT_TRUE(table.ok()) << table.error().text();
    std::vector<std::string> names = table->allowed_commands();
    ASSERT_EQ(names.size(), 22u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "plugin:notification|batch");
    EXPECT_EQ(names[16], "plugin:process|restart");
    EXPECT_EQ(names.back(), "plugin:updater|last_rollback");
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind("plugin:notification|", 0) == 0; }),
              16);
    EXPECT_EQ(table->denied_count(), 0u);
    EXPECT_FALSE(table->has_app_command_permissions());
    for (const auto& name : names) {
        auto entries = table->allowed_entries(name);
        ASSERT_EQ(entries.size(), 1u) << name;
        const GrantEntry& entry = *entries.front();
        ASSERT_TRUE(entry.remote_origin.has_value());
        EXPECT_EQ(entry.remote_origin->text(), "https://terminal.zenak.cloud");
        ASSERT_EQ(entry.window_patterns.size(), 1u);
        EXPECT_EQ(entry.window_patterns[0].text(), "main");
        ASSERT_EQ(entry.webview_patterns.size(), 1u);
        EXPECT_EQ(entry.webview_patterns[0].text(), "main");
        EXPECT_FALSE(entry.scope_id.has_value());
    }
}

struct AccessCase {
    const char* origin;  // nullptr: a local origin
    const char* window;
    const char* webview;
    const char* command;
    bool allowed;
};

void check_access_table(const char* grant_origin, const std::vector<AccessCase>& cases) {
    auto table = build_default_grants(grant_origin);
    ASSERT_TRUE(table.ok()) << table.error().text();
    for (const AccessCase& c : cases) {
        CallOrigin origin = c.origin ? CallOrigin::remote(c.origin) : CallOrigin::local();
        auto result = table->resolve_access(c.command, c.window, c.webview, origin);
        SCOPED_TRACE(std::string("origin ") + (c.origin ? c.origin : "(local)") + " window " + c.window + " webview " +
                     c.webview + " command " + c.command);
        EXPECT_EQ(result.has_value(), c.allowed);
        if (result) {
            ASSERT_EQ(result->size(), 1u);
            EXPECT_EQ(result->front(), table->allowed_entries(c.command).front());
        } else {
            // What routing sends back for a refused call names the whole command.
            EXPECT_EQ(access_refused_text(c.command), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

TEST(AccessCheck, TerminalOriginGrants) {
    const char* notify = "plugin:notification|notify";
    check_access_table(
        "https://terminal.zenak.cloud",
        {
            // The terminal origin with any path, query and fragment, with or without the default port.
            {"https://terminal.zenak.cloud/", "main", "main", notify, true},
            {"https://terminal.zenak.cloud", "main", "main", notify, true},
            {"https://terminal.zenak.cloud/app/session?id=7&x=%20#tab-2", "main", "main", notify, true},
            {"https://terminal.zenak.cloud:443/", "main", "main", notify, true},
            {"https://terminal.zenak.cloud:443/deep/path?q#f", "main", "main", notify, true},
            {"https://TERMINAL.Zenak.Cloud/", "main", "main", notify, true},
            {"https://user:secret@terminal.zenak.cloud/", "main", "main", notify, true},
            // Other ports, schemes and hosts.
            {"https://terminal.zenak.cloud:8443/", "main", "main", notify, false},
            {"https://terminal.zenak.cloud:80/", "main", "main", notify, false},
            {"http://terminal.zenak.cloud/", "main", "main", notify, false},
            {"wss://terminal.zenak.cloud/", "main", "main", notify, false},
            {"https://sub.terminal.zenak.cloud/", "main", "main", notify, false},
            {"https://terminal.zenak.cloud.evil.example/", "main", "main", notify, false},
            {"https://evil.example/terminal.zenak.cloud", "main", "main", notify, false},
            {"https://terminal.zenak.cloud@evil.example/", "main", "main", notify, false},
            {"https://erminal.zenak.cloud/", "main", "main", notify, false},
            {"shell://localhost/index.html", "main", "main", notify, false},
            {"about:blank", "main", "main", notify, false},
            {"not a url", "main", "main", notify, false},
            {"", "main", "main", notify, false},
            // A local origin never matches a remote grant.
            {nullptr, "main", "main", notify, false},
            // The whole command name, exactly.
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:process|restart", true},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:process|exit", false},
            {nullptr, "main", "main", "plugin:process|exit", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:updater|check", true},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:updater|download_and_install", true},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:updater|check|x", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:updater|check|", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:updater", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:updater|", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:updater|Check", false},
            {"https://terminal.zenak.cloud/", "main", "main", "Plugin:updater|check", false},
            {"https://terminal.zenak.cloud/", "main", "main", " plugin:updater|check", false},
            {"https://terminal.zenak.cloud/", "main", "main", "check", false},
            // Built-in groups are never granted, whether or not the command exists.
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:event|listen", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:webview|print", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:window|close", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:app|version", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:path|no_such_command", false},
            {"https://terminal.zenak.cloud/", "main", "main", "plugin:__SHELL_CHANNEL__|fetch", false},
            // Labels: either the web view or the window must be "main", case-sensitively.
            {"https://terminal.zenak.cloud/", "main", "other", notify, true},
            {"https://terminal.zenak.cloud/", "other", "main", notify, true},
            {"https://terminal.zenak.cloud/", "other", "other", notify, false},
            {"https://terminal.zenak.cloud/", "Main", "Main", notify, false},
            {"https://terminal.zenak.cloud/", "main ", "MAIN", notify, false},
        });
}

TEST(AccessCheck, LoopbackOriginWithPort) {
    const char* notify = "plugin:notification|notify";
    check_access_table("https://localhost:47443",
                       {
                           {"https://localhost:47443/", "main", "main", notify, true},
                           {"https://localhost:47443/bridge/test.html?case=3#x", "main", "main", notify, true},
                           {"https://localhost/", "main", "main", notify, false},
                           {"https://localhost:443/", "main", "main", notify, false},
                           {"https://localhost:47444/", "main", "main", notify, false},
                           {"http://localhost:47443/", "main", "main", notify, false},
                           {"https://127.0.0.1:47443/", "main", "main", notify, false},
                           {nullptr, "main", "main", notify, false},
                       });
}

TEST(OriginPatternTest, WidensToTheWholeOrigin) {
    struct Case {
        const char* text;
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        // An explicit "/" pathname and empty search and hash mean "any".
        {"https://example.com/", "https://example.com/a/b?c#d", true},
        {"https://example.com/?#", "https://example.com/a?b#c", true},
        // A pathname, search or hash that is spelled out stays as it is.
        {"https://example.com/app", "https://example.com/app", true},
        {"https://example.com/app", "https://example.com/other", false},
        {"https://example.com/*?mode=a", "https://example.com/x?mode=b", false},
        // Wildcards in the host are the pattern's to give.
        {"https://*.example.com", "https://a.example.com/", true},
        {"https://*.example.com", "https://example.com/", false},
    };
    for (const Case& c : cases) {
        auto pattern = OriginPattern::parse(c.text);
        ASSERT_TRUE(pattern.ok()) << c.text << ": " << pattern.error().text();
        EXPECT_EQ(pattern->accepts(c.url), c.accepted) << c.text << " " << c.url;
    }
}

TEST(OriginPatternTest, RejectsTextsThatAreNotOriginPatterns) {
    for (const char* text :
         {"", "terminal.zenak.cloud", "/path", "https://bad host", "https://(", "https://:foo:foo"}) {
        EXPECT_FALSE(OriginPattern::parse(text).ok()) << text;
        EXPECT_FALSE(build_default_grants(text).ok()) << text;
    }
}

}  // namespace
}  // namespace zenak
