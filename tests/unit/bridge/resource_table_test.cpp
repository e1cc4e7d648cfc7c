// Resource tables: random ids drawn again on collision, lookups by kind, close, clearing at
// exit in its order, and the resources group's close command.
#include <gtest/gtest.h>

#include <deque>

#include "bridge/builtin_groups.h"
#include "bridge/resource_table.h"
#include "fake_host.h"

namespace zenak::testing {
namespace {

// Resources append their names here as they are closed, so the vector shows both which ones were
// closed and in what order. It is held by shared pointer, so it can be read after the resources
// are gone.
struct Log {
    std::vector<std::string> closed;
};

// Closing leaves a trace in the log, which lets a test tell a resource that was closed from one
// that is merely no longer found.
class Named : public Resource {
public:
    Named(std::string name, std::shared_ptr<Log> log) : m_name(std::move(name)), m_log(std::move(log)) {}
    std::string_view kind() const override { return "Named"; }
    void close() override { m_log->closed.push_back(m_name); }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::shared_ptr<Log> m_log;
};

// A second kind, for lookups that must fail by kind. It keeps the close of its base class and so
// leaves nothing in a log.
class Other : public Resource {
public:
    std::string_view kind() const override { return "Other"; }
};

// Hands out the given ids in order.
ResourceIdSource ids(std::deque<std::uint32_t> values) {
    // Copies of the returned function share this one queue, so a copy goes on where another left
    // off. The list needs a value for every draw, those lost to collisions included, since front
    // must not be called on an empty queue.
    auto shared = std::make_shared<std::deque<std::uint32_t>>(std::move(values));
    return [shared]() -> Result<std::uint32_t> {
        auto id = shared->front();
        shared->pop_front();
        return id;
    };
}

TEST(ResourceTable, DrawsAgainWhileTheIdIsTaken) {
    auto log = std::make_shared<Log>();
    // The first add takes 5, the second draws 5 and 5 again before it gets 9, and the third takes
    // the largest 32-bit value. Together they use up the list exactly.
    ResourceTable table(ids({5, 5, 5, 9, 0xFFFFFFFF}));
    EXPECT_EQ(table.add(std::make_shared<Named>("a", log)), 5u);
    EXPECT_EQ(table.add(std::make_shared<Named>("b", log)), 9u);
    EXPECT_EQ(table.add(std::make_shared<Other>()), 0xFFFFFFFFu);
    EXPECT_EQ(table.size(), 3u);
}

TEST(ResourceTable, RandomIdsOfOneTableNeverCollide) {
    ResourceTable table;
    std::set<ResourceId> seen;
    // The set drops duplicates, so it reaches 2000 entries only if every id was different. The
    // resources all stay in the table meanwhile.
    for (int i = 0; i < 2000; ++i) seen.insert(table.add(std::make_shared<Other>()));
    EXPECT_EQ(seen.size(), 2000u);
}

TEST(ResourceTable, GetByKindAndClose) {
    auto log = std::make_shared<Log>();
    ResourceTable table;
    auto named = table.add(std::make_shared<Named>("n", log));
    auto other = table.add(std::make_shared<Other>());

    ASSERT_TRUE(table.get<Named>(named).ok());
    EXPECT_EQ(table.get<Named>(named).value()->name(), "n");
    // An id of another kind gives the same error as an id that does not exist, so the text does
    // not reveal that something else is stored there.
    EXPECT_EQ(table.get<Named>(other).error().text(), "The resource id " + std::to_string(other) + " is invalid.");

    ASSERT_TRUE(table.close(named).ok());
    EXPECT_EQ(log->closed, std::vector<std::string>{"n"});
    EXPECT_EQ(table.get<Named>(named).error().text(), "The resource id " + std::to_string(named) + " is invalid.");
    // Closing takes the entry out of the table, so a second close is an error and does not run the
    // resource's close again.
    EXPECT_EQ(table.close(named).error().text(), "The resource id " + std::to_string(named) + " is invalid.");
}

TEST(ResourceTables, OneWebviewsIdIsNotFoundInAnothersTable) {
    ResourceTables tables;
    auto id = tables.webview("main")->add(std::make_shared<Other>());
    EXPECT_TRUE(tables.webview("main")->get<Other>(id).ok());
    EXPECT_FALSE(tables.webview("second")->get<Other>(id).ok());
    // A window and a web view may share a label, here main, and still have separate tables.
    EXPECT_FALSE(tables.window("main")->contains(id));
}

TEST(ResourceTables, ClearAllClosesApplicationThenWindowsThenWebviews) {
    auto log = std::make_shared<Log>();
    ResourceTables tables;
    // The three are added in the reverse of the expected closing order, so the order in the log
    // must come from clear_all and not from insertion.
    tables.webview("main")->add(std::make_shared<Named>("webview", log));
    tables.window("main")->add(std::make_shared<Named>("window", log));
    tables.app()->add(std::make_shared<Named>("app", log));
    tables.clear_all();
    EXPECT_EQ(log->closed, (std::vector<std::string>{"app", "window", "webview"}));
    EXPECT_EQ(tables.webview("main")->size(), 0u);
}

TEST(ResourcesGroup, CloseLooksInWebviewThenWindowThenApplication) {
    BridgeHarness harness({"plugin:resources|close"});
    harness.bridge->registry().add(make_resources_group());
    auto log = std::make_shared<Log>();
    auto& tables = harness.bridge->resources();
    auto in_webview = tables.webview("main")->add(std::make_shared<Named>("webview", log));
    auto in_window = tables.window("main")->add(std::make_shared<Named>("window", log));
    auto in_app = tables.app()->add(std::make_shared<Named>("app", log));
    // This one belongs to another web view. The call from main must not reach it, although its id
    // is valid in its own table.
    auto in_other = tables.webview("other")->add(std::make_shared<Named>("other", log));

    // Sends the close command as a script message from the main web view and returns the newest
    // script. Nothing is drained in between, so this relies on the reply being written before the
    // handler returns.
    auto close = [&](std::uint32_t rid) {
        harness.bridge->handle_script_message(
            &k_main_view,
            R"({"cmd":"plugin:resources|close","callback":1,"error":2,"payload":{"rid":)" + std::to_string(rid) +
                R"(},"__SHELL_INVOKE_KEY__":")" + std::string(k_test_key) + "\"}",
            k_remote_origin, PostingFrame::main_frame);
        return harness.host.scripts["main"].back();
    };
    EXPECT_EQ(close(in_app), "window.__SHELL_INTERNALS__.runCallback(1, null)");
    EXPECT_EQ(close(in_window), "window.__SHELL_INTERNALS__.runCallback(1, null)");
    EXPECT_EQ(close(in_webview), "window.__SHELL_INTERNALS__.runCallback(1, null)");
    EXPECT_EQ(close(in_other), "window.__SHELL_INTERNALS__.runCallback(2, \"The resource id " +
                                   std::to_string(in_other) + " is invalid.\")");
    // The name other is absent: the refused call left that resource open.
    EXPECT_EQ(log->closed, (std::vector<std::string>{"app", "window", "webview"}));
}

}  // namespace
}  // namespace zenak::testing
