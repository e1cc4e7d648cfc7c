// The ordered command-group registry.
#include <gtest/gtest.h>

#include "bridge/builtin_groups.h"
#include "bridge/command_registry.h"

namespace zenak::testing {
namespace {

// A group whose setup writes `name=section` to the log, then fails if told to. The entry is
// written first, so a failed setup leaves its trace too. The log is held by pointer and must
// outlive any setup call.
std::shared_ptr<const CommandGroup> group(std::string name, std::vector<std::string>* log, bool fail = false) {
    return std::make_shared<CommandGroup>(name, std::vector<CommandSpec>{}, "",
                                          [name, log, fail](const nlohmann::json& section) -> Result<void> {
                                              log->push_back(name + "=" + section.dump());
                                              if (fail) return Error("bad section");
                                              return success();
                                          });
}

TEST(CommandRegistry, ReRegisteringReplacesAndMovesToTheEnd) {
    std::vector<std::string> log;
    CommandRegistry registry;
    registry.add(group("notification", &log));
    registry.add(group("process", &log));
    registry.add(group("updater", &log));
    auto replacement = group("notification", &log);
    registry.add(replacement);
    // The new "notification" takes the last place and not the old first one, and the lookup below
    // returns the replacement itself.
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"process", "updater", "notification"}));
    EXPECT_EQ(registry.find("notification"), replacement);
    // Names are matched by exact case, and an unknown name gives null.
    EXPECT_EQ(registry.find("Notification"), nullptr);
}

TEST(CommandRegistry, InitialisesEachGroupOnceInOrderWithItsSection) {
    std::vector<std::string> log;
    CommandRegistry registry;
    registry.add(group("path", &log));
    // "path" is set up here on its own. The second initialize() must pass over it, or the log
    // would hold "path" twice.
    ASSERT_TRUE(registry.initialize([](std::string_view) { return nlohmann::json(); }).ok());
    registry.add(group("notification", &log));
    registry.add(group("updater", &log));
    auto sections = [](std::string_view name) {
        // A group without a section gets a JSON null, logged as `null`.
        return name == "updater" ? nlohmann::json{{"pubkey", "k"}} : nlohmann::json();
    };
    ASSERT_TRUE(registry.initialize(sections).ok());
    EXPECT_EQ(log, (std::vector<std::string>{"path=null", "notification=null", R"(updater={"pubkey":"k"})"}));
}

TEST(CommandRegistry, FirstFailingInitialisationStopsAndNamesTheGroup) {
    std::vector<std::string> log;
    CommandRegistry registry;
    registry.add(group("process", &log));
    registry.add(group("updater", &log, true));
    registry.add(group("late", &log));
    // An empty section lookup is allowed: the groups then get null sections.
    auto result = registry.initialize({});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "plugin updater failed to initialize: bad section");
    // "late" is missing because the run stops at the failure, while the groups before it stay set
    // up.
    EXPECT_EQ(log, (std::vector<std::string>{"process=null", "updater=null"}));
}

// A group set up as it is registered keeps its place after the groups registered before it,
// and is not set up again by initialize(); its failure names it.
TEST(CommandRegistry, AGroupInitialisedOnRegistrationIsNotInitialisedAgain) {
    std::vector<std::string> log;
    CommandRegistry registry;
    registry.add(group("notification", &log));
    ASSERT_TRUE(registry.add_and_initialize(group("path", &log), nlohmann::json{{"k", 1}}).ok());
    ASSERT_TRUE(registry.initialize({}).ok());
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"notification", "path"}));
    // The log follows the order of setup, not of registration: "path" was registered second but
    // set up first. initialized_names() reports that same order, names() the registered one.
    EXPECT_EQ(log, (std::vector<std::string>{R"(path={"k":1})", "notification=null"}));
    EXPECT_EQ(registry.initialized_names(), (std::vector<std::string>{"path", "notification"}));

    auto failed = registry.add_and_initialize(group("menu", &log, true), nlohmann::json());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), "plugin menu failed to initialize: bad section");
}

TEST(BuiltinGroups, ComeInTheirOrder) {
    std::vector<std::string> names;
    for (const auto& g : make_builtin_groups("linux")) names.push_back(g->name());
    // The whole list is compared, so adding, dropping or moving a built-in group for linux needs a
    // matching change here.
    EXPECT_EQ(names,
              (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu"}));
}

}  // namespace
}  // namespace zenak::testing
