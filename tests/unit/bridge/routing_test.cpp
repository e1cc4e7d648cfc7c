// Whole calls through the bridge: request or message in, routing, a test command, and the
// HTTP response or reply script out.
#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/channel_data.h"
#include "bridge/resolver.h"
#include "fake_host.h"
#include "probe_group.h"

namespace zenak::testing {
namespace {

std::string body_text(const SchemeResponse& response) {
    return std::string(response.body.begin(), response.body.end());
}

// The command path must already be percent-encoded. The default body is an empty argument object,
// enough for commands that take nothing.
SchemeRequest post_request(std::string command_path, std::string origin = k_remote_origin, std::string body = "{}") {
    return ipc_post(std::move(command_path), k_test_key, std::move(origin), std::move(body));
}

// The count tells an unanswered request from one answered once or twice, which the last response
// alone could not show.
struct Routed {
    int responses = 0;
    SchemeResponse last;
};

// Each test gets a fresh harness with the probe and channel groups registered, so neither grants
// nor recorded scripts carry over from one test to the next.
class Routing : public ::testing::Test {
protected:
    void SetUp() override {
        harness.bridge->registry().add(make_probe_group());
        harness.bridge->registry().add(make_channel_group(harness.bridge->channel_data()));
    }

    Routed send(SchemeRequest request, std::string label = "main") {
        // The callback shares ownership of the result, so it can still write to it if it runs
        // after this function has returned.
        auto routed = std::make_shared<Routed>();
        const WebViewIdentity* from = harness.host.view(label);  // null: no such web view any more
        harness.bridge->handle_scheme_request(from, std::move(request), [routed](SchemeResponse response) {
            ++routed->responses;
            routed->last = std::move(response);
        });
        harness.host.drain();
        // The result is copied after the drain, so an answer a worker posts later would not be in
        // it. The test of the asynchronous command therefore does not use this helper.
        return *routed;
    }

    // These are the granted names. Some lead to no command on purpose: nope, the bare group and
    // the missing group must pass the access check to reach the routing errors behind it. Names
    // left out, such as worker2, are refused by the check itself.
    BridgeHarness harness{{"plugin:probe|echo", "plugin:probe|noargs", "plugin:probe|bytes", "plugin:probe|fail",
                           "plugin:probe|sized", "plugin:probe|worker", "plugin:probe|nope", "plugin:probe",
                           "plugin:missing|x", "plugin:probe|echo|more"}};
};

TEST_F(Routing, SchemeRoadRunsACommandAndAnswersOverHttp) {
    // The colon and the bar travel percent-encoded and arrive decoded.
    auto routed = send(post_request("plugin%3Aprobe%7Cecho", k_remote_origin, R"({"text":"hi","count":3})"));
    ASSERT_EQ(routed.responses, 1);
    EXPECT_EQ(routed.last.status, 200);
    EXPECT_EQ(body_text(routed.last), R"({"text":"hi","count":3})");
    EXPECT_EQ(routed.last.content_type(), "application/json");
    EXPECT_EQ(routed.last.header("Shell-Response"), "ok");
    EXPECT_EQ(routed.last.header("access-control-allow-origin"), "*");
    // A page of another origin can read a response header of this kind only if it is exposed, and
    // the page needs this one to tell a result from an error.
    EXPECT_EQ(routed.last.header("access-control-expose-headers"), "Shell-Response");
    // The check is asked with the decoded name, then the window label, the web view label and the
    // kind of origin.
    EXPECT_EQ(harness.access->asked.back(), "plugin:probe|echo main main remote");
}

TEST_F(Routing, EachRoadCarriesItsWebViewAndWindowToTheCheckAndTheReply) {
    // A web view labelled otherwise than its window: each label reaches the access check in
    // its own place, and the message road's reply goes to that web view alone.
    harness.host.add_webview("side", "desk");
    auto routed = send(post_request("plugin%3Aprobe%7Cecho", k_remote_origin, R"({"text":"hi"})"), "side");
    EXPECT_EQ(routed.last.status, 200);
    // The window desk comes before the web view side. With the usual main and main, swapped labels
    // would go unnoticed.
    EXPECT_EQ(harness.access->asked.back(), "plugin:probe|echo desk side remote");

    harness.bridge->handle_script_message(harness.host.view("side"),
                                          R"({"cmd":"plugin:probe|echo","callback":5,"error":6,)"
                                          R"("payload":{"text":"hi"},"__SHELL_INVOKE_KEY__":")" +
                                              std::string(k_test_key) + "\"}",
                                          k_remote_origin, PostingFrame::main_frame);
    EXPECT_EQ(harness.access->asked.back(), "plugin:probe|echo desk side remote");
    EXPECT_EQ(harness.host.scripts["side"].size(), 1u);
    EXPECT_TRUE(harness.host.scripts["main"].empty());
}

TEST_F(Routing, SchemeRoadCarriesBytesAndErrors) {
    auto bytes = send(post_request("plugin%3Aprobe%7Cbytes"));
    EXPECT_EQ(bytes.last.content_type(), "application/octet-stream");
    EXPECT_EQ(bytes.last.body, (Bytes{0, 1, 255}));
    EXPECT_EQ(bytes.last.header("Shell-Response"), "ok");

    auto failed = send(post_request("plugin%3Aprobe%7Cfail"));
    // A failed command is still status 200. The Shell-Response header carries the outcome, so a
    // caller must look at that and not at the status.
    EXPECT_EQ(failed.last.status, 200);
    EXPECT_EQ(failed.last.content_type(), "application/json");
    EXPECT_EQ(failed.last.header("Shell-Response"), "error");
    EXPECT_EQ(body_text(failed.last), R"("probe failed")");
}

TEST_F(Routing, MessageRoadRunsACommandAndAnswersWithAScript) {
    // The origin argument is a whole page address here, with path and query, and the call must
    // still be accepted.
    harness.bridge->handle_script_message(
        &k_main_view,
        R"({"cmd":"plugin:probe|echo","callback":5,"error":6,"payload":{"text":"hi"},)"
        R"("options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true},"__SHELL_INVOKE_KEY__":")" +
            std::string(k_test_key) + "\"}",
        "https://terminal.example.com/app?x=1", PostingFrame::main_frame);
    // No drain is needed: a synchronous command has written its script by the time the message
    // handler returns.
    ASSERT_EQ(harness.host.scripts["main"].size(), 1u);
    EXPECT_EQ(harness.host.scripts["main"][0],
              R"(window.__SHELL_INTERNALS__.runCallback(5, {"text":"hi","count":null}))");

    // Bytes become an array of numbers; errors run the error id.
    auto message = [&](const std::string& cmd) {
        return R"({"cmd":")" + cmd + R"(","callback":5,"error":6,"payload":{},"__SHELL_INVOKE_KEY__":")" +
               std::string(k_test_key) + "\"}";
    };
    harness.bridge->handle_script_message(&k_main_view, message("plugin:probe|bytes"), k_remote_origin,
                                          PostingFrame::main_frame);
    harness.bridge->handle_script_message(&k_main_view, message("plugin:probe|fail"), k_remote_origin,
                                          PostingFrame::main_frame);
    // Index 0 holds the echo reply from above. The bytes reply runs the success id 5, and the
    // failure runs the error id 6.
    EXPECT_EQ(harness.host.scripts["main"][1], "window.__SHELL_INTERNALS__.runCallback(5, [0,1,255])");
    EXPECT_EQ(harness.host.scripts["main"][2], R"(window.__SHELL_INTERNALS__.runCallback(6, "probe failed"))");
}

TEST_F(Routing, MessageRoadWritesLargeObjectRepliesThroughJsonParse) {
    auto sized = [&](int size) {
        harness.bridge->handle_script_message(
            &k_main_view,
            R"({"cmd":"plugin:probe|sized","callback":1,"error":2,"payload":{"size":)" + std::to_string(size) +
                R"(},"__SHELL_INVOKE_KEY__":")" + std::string(k_test_key) + "\"}",
            k_remote_origin, PostingFrame::main_frame);
        return harness.host.scripts["main"].back();
    };
    const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(1, ";
    EXPECT_EQ(sized(10240), prefix + json_array_of_size(10240) + ")");
    // One more byte than the plain case above switches the form. The first closing parenthesis
    // ends JSON.parse and the second ends runCallback.
    EXPECT_EQ(sized(10241), prefix + "JSON.parse('" + json_array_of_size(10241) + "'))");
}

// One call and its expected answer. The command is written in plain form, since the test encodes
// it. The name becomes part of the test's name, so it must be unique and made of letters and
// digits.
struct RouteCase {
    std::string name;
    std::string command;
    std::string origin;
    std::string body;
    std::string expected_response;  // "ok" or "error"
    // The body as JSON text, so an error message stands here with its double quotes.
    std::string expected_body;
};

class RoutingTable : public Routing, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RoutingTable, AnswersWithTheRoutingText) {
    const auto& c = GetParam();
    // Only the bar and the colon are encoded, so plugin:probe|noargs is sent as
    // plugin%3Aprobe%7Cnoargs. A case whose command holds another reserved character would need it
    // added here.
    std::string encoded;
    for (char ch : c.command)
        encoded += ch == '|' ? std::string("%7C") : ch == ':' ? std::string("%3A") : std::string(1, ch);
    auto routed = send(post_request(encoded, c.origin, c.body));
    ASSERT_EQ(routed.responses, 1);
    EXPECT_EQ(routed.last.header("Shell-Response"), c.expected_response);
    EXPECT_EQ(body_text(routed.last), c.expected_body);
}

// A page address of the program's own scheme, which counts as local. It lets an app command past
// the check, yet a plugin command without a grant is refused from here too.
const std::string k_local = "shell://localhost/index.html";

// The rows follow a call through its stages: the access check on the whole name, the lookup of
// group and command, the arguments, then the command itself. A second bar shows the difference
// between the first two: noargs|more is refused although noargs is granted, while echo|more has
// its own grant and then runs echo. The bare group yields an empty command name, hence the two
// spaces in its message. The channel fetch gets past the check without a grant and fails only for
// its missing header.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingTable,
    ::testing::Values(
        RouteCase{"Granted", "plugin:probe|noargs", k_remote_origin, "{}", "ok", "null"},
        RouteCase{"NotGranted", "plugin:probe|worker2", k_remote_origin, "{}", "error",
                  R"("Command plugin:probe|worker2 not allowed by ACL")"},
        RouteCase{"NotGrantedFromLocalPage", "plugin:notification|notify", k_local, "{}", "error",
                  R"("Command plugin:notification|notify not allowed by ACL")"},
        RouteCase{"UnknownGroup", "plugin:missing|x", k_remote_origin, "{}", "error", R"("plugin missing not found")"},
        RouteCase{"UnknownCommandNamesItAlone", "plugin:probe|nope", k_remote_origin, "{}", "error",
                  R"("Command nope not found")"},
        RouteCase{"GroupWithoutBarAsksForTheEmptyCommand", "plugin:probe", k_remote_origin, "{}", "error",
                  R"("Command  not found")"},
        RouteCase{"SecondBarIsCheckedAsTheWholeName", "plugin:probe|noargs|more", k_remote_origin, "{}", "error",
                  R"("Command plugin:probe|noargs|more not allowed by ACL")"},
        RouteCase{"SecondBarRoutesByTheSplit", "plugin:probe|echo|more", k_remote_origin, R"({"text":"a"})", "ok",
                  R"({"text":"a","count":null})"},
        RouteCase{"ChannelFetchIsNeverRefused", "plugin:__SHELL_CHANNEL__|fetch", k_remote_origin, "{}", "error",
                  R"("missing channel id header")"},
        RouteCase{"AppCommandFromRemoteIsRefused", "do_thing", k_remote_origin, "{}", "error",
                  R"("Command do_thing not allowed by ACL")"},
        RouteCase{"AppCommandFromLocalIsUnknown", "do_thing", k_local, "{}", "error",
                  R"("Command do_thing not found")"},
        RouteCase{"CommandFailure", "plugin:probe|fail", k_remote_origin, "{}", "error", R"("probe failed")"},
        RouteCase{"ArgumentFailureStopsTheCommand", "plugin:probe|echo", k_remote_origin, R"({"count":1})", "error",
                  R"("invalid args `text` for command `echo`: command echo missing required key text")"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Routing, AsynchronousCommandsRunOnAWorkerAndReplyOnTheMainThread) {
    auto routed = std::make_shared<Routed>();
    auto request = post_request("plugin%3Aprobe%7Cworker", k_remote_origin, R"({"text":"w"})");
    // The request is sent directly and not through the helper, so that the count can be looked at
    // before anything is drained.
    harness.bridge->handle_scheme_request(&k_main_view, std::move(request), [routed](SchemeResponse response) {
        ++routed->responses;
        routed->last = std::move(response);
    });
    // Nothing has answered on the delivering thread; the reply arrives through a post.
    EXPECT_EQ(routed->responses, 0);
    // The worker finishes at its own pace, so the test has to wait for its post before draining. A
    // plain drain could come too early and find nothing.
    EXPECT_GE(harness.host.drain_after_post(), 1u);
    ASSERT_EQ(routed->responses, 1);
    // The plain JSON type sorts its keys, which puts offMain before text although the command
    // names text first.
    EXPECT_EQ(body_text(routed->last), R"({"offMain":true,"text":"w"})");
}

TEST_F(Routing, WrongInvokeKeyIsReportedWithoutTheKeyAndNeverAnswered) {
    auto runs = std::make_shared<std::atomic<int>>(0);
    // The fixture's probe group counts into a counter of its own. This one brings a counter the
    // test can read.
    harness.bridge->registry().add(make_probe_group(runs));
    auto request = post_request("plugin%3Aprobe%7Cnoargs");
    // Overwrites the key header, which relies on the request helper putting it second. If the
    // order of the headers changes there, this index must follow.
    request.headers[1].value = "0123456789abcdefghiX";

    bool destroyed_unrun = false;
    struct Guard {
        bool* flag;
        bool ran = false;
        ~Guard() { *flag = !ran; }
    };
    auto guard = std::make_shared<Guard>(Guard{&destroyed_unrun});
    ::testing::internal::CaptureStderr();
    harness.bridge->handle_scheme_request(&k_main_view, std::move(request),
                                          [guard](SchemeResponse) { guard->ran = true; });
    guard.reset();
    harness.host.drain();
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(destroyed_unrun);
    // The key is checked before the command runs, so a wrong one has no effect beyond the report.
    EXPECT_EQ(*runs, 0);
    // One newline means one report for the request. It has to mention the invoke key without
    // printing the expected value, since the output may end up in a log.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_NE(err.find("invoke key"), std::string::npos);
    EXPECT_EQ(err.find(k_test_key), std::string::npos);

    // The message road drops it the same way: no script at all.
    ::testing::internal::CaptureStderr();
    harness.bridge->handle_script_message(
        &k_main_view,
        R"({"cmd":"plugin:probe|noargs","callback":1,"error":2,"payload":{},"__SHELL_INVOKE_KEY__":"nope"})",
        k_remote_origin, PostingFrame::main_frame);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(harness.host.scripts["main"].empty());
    EXPECT_EQ(*runs, 0);
}

TEST(Resolver, DeliversOnlyTheFirstReply) {
    int calls = 0;
    std::string seen;
    Resolver resolver(
        [&](InvokeReply reply) {
            ++calls;
            seen = reply.text();
        },
        1, 2, "plugin:a|b");
    // Copies share one state. The copy replies first, and after that both a reject through the
    // original and a second reply through the copy are dropped, so the sink runs once and sees 1.
    Resolver copy = resolver;
    copy.reply(InvokeReply::json(1));
    resolver.reject("late");
    copy.reply(InvokeReply::json(2));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, "1");
    // Asked of the original although the copy gave the answer, which shows that the replied mark
    // is shared as well.
    EXPECT_TRUE(resolver.replied());
}

}  // namespace
}  // namespace zenak::testing
