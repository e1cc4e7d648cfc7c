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

TEST(DefaultGrants, HoldsTheTwentyOneCommandsInByteOrder) {
    auto table = build_default_grants("https://terminal.zenak.cloud");
    ASSERT_TRUE(table.ok()) << table.error().text();
    std::vector<std::string> names = table->allowed_commands();
    ASSERT_EQ(names.size(), 21u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "plugin:notification|batch");
    EXPECT_EQ(names[16], "plugin:process|restart");
    EXPECT_EQ(names.back(), "plugin:updater|install");
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.rfind("plugin:notification|", 0) == 0; }), 16);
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

}  // namespace
}  // namespace zenak
