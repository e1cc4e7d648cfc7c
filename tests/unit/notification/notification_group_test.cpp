// The notification group through the bridge: its three commands, the granted names it does not
// have, argument errors, and what a notify call hands to delivery.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bridge/fake_host.h"
#include "notification/notification_group.h"

namespace zenak::testing {
namespace {

// Holds the three commands the group answers and others it has no handler for. Granting those too
// lets a call reach the group, so the error rows test the "not found" text and not a refusal for
// lack of a grant.
const std::set<std::string> k_granted = {
    "plugin:notification|notify",
    "plugin:notification|request_permission",
    "plugin:notification|is_permission_granted",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|list_channels",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|show",
};

// Never fails, so an empty list means that nothing was posted, not that posting went wrong.
class RecordingPoster : public NotificationPoster {
public:
    Result<void> post(const NotificationRequest& request) override {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        return success();
    }
    std::vector<NotificationRequest> requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    std::mutex m_mutex;
    std::vector<NotificationRequest> m_requests;
};

// text is the reply as JSON, so a string result includes its quotes: "granted" is nine characters
// long.
struct Reply {
    bool answered = false;
    bool is_error = false;
    std::string text;
};

class NotificationGroup : public ::testing::Test {
protected:
    // The delivery goes to the group and the fixture keeps no handle on it; tests see its work
    // through m_postings and m_poster. The lookup answers false, so these notifications carry no
    // registered identity.
    void SetUp() override {
        auto delivery = std::make_shared<NotificationDelivery>(
            "Zenak Terminal", m_poster,
            [this](std::function<void()> task) {
                // Commands are answered from a worker, so the list may be filled on a different
                // thread from the one that empties it.
                std::lock_guard lock(m_posting_mutex);
                m_postings.push_back(std::move(task));
            },
            [](const std::string&) { return false; }, std::chrono::milliseconds(0));
        m_harness.bridge->registry().add(make_notification_group(
            NotificationGroupSettings{"com.oskelvarin.zenak-terminal", "Zenak Terminal"}, std::move(delivery)));
    }

    // One call from the web terminal's page; waits for its reply from the worker.
    Reply call(const std::string& command, nlohmann::json body = nlohmann::json::object()) {
        auto reply = std::make_shared<Reply>();
        InvokeRequest request;
        request.command = command;
        request.callback = 1;
        request.error = 2;
        request.origin_url = std::string(k_remote_origin) + "/";
        request.body = std::move(body);
        request.invoke_key = k_test_key;
        // The callback shares ownership of the reply, so an answer that came after call() had
        // returned would still write to live memory.
        m_harness.bridge->route(k_main_view, std::move(request), [reply](InvokeReply answer) {
            reply->answered = true;
            reply->is_error = answer.is_error();
            reply->text = answer.text();
        });
        // Ends on the answer or once a drain handles nothing. In the second case the untouched
        // reply comes back with is_error false and empty text, which is why tests compare the text
        // and not just the flag.
        while (!reply->answered && m_harness.host.drain_after_post() > 0) {}
        return *reply;
    }

    // Runs the posting tasks that notify calls started.
    void run_postings() {
        std::vector<std::function<void()>> postings;
        {
            // Swapped out under the lock and run without it: a posting that spawned another would
            // otherwise lock the same mutex twice.
            std::lock_guard lock(m_posting_mutex);
            postings.swap(m_postings);
        }
        for (auto& posting : postings) posting();
    }

    BridgeHarness m_harness{k_granted};
    std::shared_ptr<RecordingPoster> m_poster = std::make_shared<RecordingPoster>();
    std::mutex m_posting_mutex;
    std::vector<std::function<void()>> m_postings;
};

// Neither command looks at its arguments: one gets an object with an unknown key, the other an
// array, and both succeed.
TEST_F(NotificationGroup, PermissionIsAlwaysGranted) {
    const Reply requested = call("plugin:notification|request_permission", {{"ignored", 1}});
    EXPECT_FALSE(requested.is_error);
    EXPECT_EQ(requested.text, R"("granted")");

    const Reply granted = call("plugin:notification|is_permission_granted", nlohmann::json::array());
    EXPECT_FALSE(granted.is_error);
    EXPECT_EQ(granted.text, "true");
}

// The schedule has to parse, but it does not hold the notification back: one run of the postings
// delivers it, once.
TEST_F(NotificationGroup, NotifyAnswersNullAndHandsTheNotificationToDelivery) {
    const Reply reply =
        call("plugin:notification|notify", {{"options",
                                             {{"title", "T"},
                                              {"body", "B"},
                                              {"sound", "NSUserNotificationDefaultSoundName"},
                                              {"schedule", {{"every", {{"interval", "twoWeeks"}, {"count", 1}}}}}}}});
    EXPECT_FALSE(reply.is_error);
    EXPECT_EQ(reply.text, "null");

    // The null reply came before this, so it tells the page that the notification was accepted,
    // not that it was shown.
    run_postings();
    const auto requests = m_poster->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].app_name, "Zenak Terminal");
    EXPECT_EQ(requests[0].summary, "T");
    EXPECT_EQ(requests[0].body, "B");
    EXPECT_EQ(requests[0].sound, NotificationSound::system_default);
}

// The title is absent here, not empty, and the summary falls back to the product name.
TEST_F(NotificationGroup, ABodyOnlyNotificationIsTitledWithTheProductName) {
    EXPECT_EQ(call("plugin:notification|notify", {{"options", {{"body", "B"}}}}).text, "null");
    run_postings();
    ASSERT_EQ(m_poster->requests().size(), 1u);
    EXPECT_EQ(m_poster->requests()[0].summary, "Zenak Terminal");
}

// body is JSON text that the test parses before the call; error is the complete reply, with its
// JSON quotes.
struct ErrorCase {
    const char* name;
    const char* command;
    const char* body;
    const char* error;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it a failing row would be printed as the raw bytes of its pointers.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class NotificationGroupErrors : public NotificationGroup, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(NotificationGroupErrors, AnswerWithTheRoutingOrArgumentText) {
    const ErrorCase& c = GetParam();
    const Reply reply = call(c.command, nlohmann::json::parse(c.body));
    EXPECT_TRUE(reply.is_error);
    EXPECT_EQ(reply.text, c.error);
    // Without running the postings, a notification queued by mistake would go unseen and the empty
    // check would prove nothing.
    run_postings();
    EXPECT_TRUE(m_poster->requests().empty());
}

// Not-found rows name just the part after the bar, as in "Command show not found". A null for
// silent is an error and does not count as leaving it out, and an unknown interval is refused even
// though its count is valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationGroupErrors,
    ::testing::Values(
        ErrorCase{"GetPendingIsNotFound", "plugin:notification|get_pending", "{}",
                  R"("Command get_pending not found")"},
        ErrorCase{"ShowIsNotFound", "plugin:notification|show", "{}", R"("Command show not found")"},
        ErrorCase{"RegisterListenerIsNotFound", "plugin:notification|register_listener", "{}",
                  R"("Command register_listener not found")"},
        ErrorCase{"NotifyWithoutOptions", "plugin:notification|notify", "{}",
                  R"("invalid args `options` for command `notify`: command notify missing required key options")"},
        ErrorCase{"NotifyWithNullSilent", "plugin:notification|notify", R"({"options": {"silent": null}})",
                  R"("invalid args `options` for command `notify`: invalid type: null, expected a boolean")"},
        ErrorCase{"NotifyWithUnknownEveryKind", "plugin:notification|notify",
                  R"({"options": {"schedule": {"every": {"interval": "Fortnight", "count": 2}}}})",
                  R"("invalid args `options` for command `notify`: unknown every kind 'Fortnight'")"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST_F(NotificationGroup, ItsShimIsPlacedIntoPagesWrapped) {
    // Read from the source tree at run time, in binary mode so that line endings are not
    // translated before the exact comparison.
    std::ifstream file(std::string(ZENAK_SOURCE_DIR) + "/src/bridge/scripts/notification.js", std::ios::binary);
    const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as an empty string, so this stops the test before it
    // compares against nothing.
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(notification_page_script(), source);

    const auto scripts = m_harness.bridge->page_scripts(PageScriptSettings{});
    // Looks for the wrapped form and wants exactly one: zero would mean the shim is missing or was
    // placed unwrapped, two that it would run twice in a page.
    EXPECT_EQ(std::count_if(scripts.begin(), scripts.end(),
                            [&](const PageScript& script) { return script.source == wrap_group_script(source); }),
              1);
}

}  // namespace
}  // namespace zenak::testing
