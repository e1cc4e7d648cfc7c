// A call is credited only to the document that made it: the invoke key tells a document of the
// trusted origin from any other, whatever address the web view shows; replies, channel
// messages and stored channel data reach only the caller's document; forged calls cost no
// body parsing and no flood of lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

#include "bridge/bad_key_log.h"
#include "bridge/channel.h"
#include "bridge/channel_data.h"
#include "bridge/page_scripts.h"
#include "fake_host.h"
#include "probe_group.h"
#include "support/url.h"

namespace zenak::testing {
namespace {

constexpr const char* k_trusted_origin = "https://terminal.example.com";
constexpr const char* k_trusted_page = "https://terminal.example.com/app?x=1";
constexpr const char* k_same_host_other_port = "https://terminal.example.com:8443/";
constexpr const char* k_foreign_page = "https://foreign.example.net/";

std::string message_text(const std::string& command, const std::string& key, const std::string& payload = "{}") {
    return R"({"cmd":")" + command + R"(","callback":11,"error":22,"payload":)" + payload +
           R"(,"__SHELL_INVOKE_KEY__":")" + key + R"("})";
}

SchemeRequest scheme_request(const std::string& key, const std::string& origin, std::string body = "{}") {
    return ipc_post("plugin%3Aprobe%7Cnoargs", key, origin, std::move(body));
}

BridgeSettings trusted_settings() {
    BridgeSettings settings;
    settings.trusted_origin = k_trusted_origin;
    return settings;
}

const std::string k_only_trusted = "if (window.__SHELL_INTERNALS__.isTrustedOrigin === true) ";
const std::string k_only_others = "if (window.__SHELL_INTERNALS__.isTrustedOrigin !== true) ";
const std::string k_refused_noargs = R"("Command plugin:probe|noargs not allowed by ACL")";

class CallerDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        harness.bridge->registry().add(make_probe_group());
        harness.bridge->registry().add(make_channel_group(harness.bridge->channel_data()));
    }

    std::vector<std::string>& scripts() { return harness.host.scripts["main"]; }

    // The answer to a scheme request: its body, or "no answer".
    std::string scheme_answer(SchemeRequest request) {
        std::string answer = "no answer";
        harness.bridge->handle_scheme_request(&k_main_view, std::move(request), [&](SchemeResponse response) {
            answer.assign(response.body.begin(), response.body.end());
        });
        harness.host.drain();
        return answer;
    }

    // The access policy allows every probe command from anywhere: only the key decides below.
    BridgeHarness harness{{"plugin:probe|noargs", "plugin:probe|worker"}, trusted_settings()};
};

TEST(InvokeKeys, TellWhoWasGivenAKey) {
    const auto keys = InvokeKeys::from_text(k_test_key, k_test_other_key);
    EXPECT_EQ(keys.holder_of(k_test_key), KeyHolder::trusted_origin);
    EXPECT_EQ(keys.holder_of(k_test_other_key), KeyHolder::other_page);
    for (std::string_view wrong : {"", "0123456789abcdefghi", "0123456789abcdefghijk", "jihgfedcba987654321X"}) {
        EXPECT_EQ(keys.holder_of(wrong), std::nullopt) << wrong;
    }
    auto drawn = InvokeKeys::generate();
    ASSERT_TRUE(drawn.ok());
    EXPECT_NE(drawn->trusted().text(), drawn->other().text());
}

// The key is a second line behind the origin the road names: with an access policy that lets
// the probe commands come from anywhere, the key alone tells a trusted document from another.
TEST_F(CallerDocuments, MessageRoadCreditsTheTrustedOriginOnlyWithItsKey) {
    struct Case {
        const char* name;
        const char* key;
        const char* address;
        std::string expected;
    };
    const Case cases[] = {
        {"trusted page", k_test_key, k_trusted_page,
         k_only_trusted + "window.__SHELL_INTERNALS__.runCallback(11, null)"},
        {"other page while the address is the trusted page's", k_test_other_key, k_trusted_page,
         k_only_others + "window.__SHELL_INTERNALS__.runCallback(22, " + k_refused_noargs + ")"},
        {"other page at its own address", k_test_other_key, k_foreign_page,
         k_only_others + "window.__SHELL_INTERNALS__.runCallback(11, null)"},
        {"trusted page while the address is the next page's", k_test_key, k_foreign_page,
         k_only_trusted + "window.__SHELL_INTERNALS__.runCallback(11, null)"},
    };
    for (const Case& c : cases) {
        scripts().clear();
        harness.bridge->handle_script_message(&k_main_view, message_text("plugin:probe|noargs", c.key), c.address,
                                              PostingFrame::main_frame);
        ASSERT_EQ(scripts().size(), 1u) << c.name;
        EXPECT_EQ(scripts()[0], c.expected) << c.name;
    }
}

// Grants the probe commands to documents of the trusted origin only, as the product's grants
// name the web terminal's origin.
class TrustedOriginOnly final : public AccessPolicy {
public:
    bool allows(std::string_view, std::string_view, std::string_view, const CallOrigin& origin) const override {
        if (origin.kind() != OriginKind::remote) return false;
        auto url = parse_url(origin.url());
        return url.ok() && url->origin() == k_trusted_origin;
    }
    bool has_app_command_permissions() const override { return false; }
};

// The message road credits the frame that posted, as the engine named it: a subframe its own
// origin, whatever key it holds, and an opaque origin nothing. Only the main frame's calls are
// answered, since replies run in the main frame's document.
TEST(MessageRoadFrames, CreditTheOriginOfTheFrameThatPosted) {
    constexpr const char* k_frame_origin = "https://frame.example.net";
    const std::string refused = "window.__SHELL_INTERNALS__.runCallback(22, " + std::string(k_refused_noargs) + ")";
    struct Case {
        const char* name;
        const char* origin;
        PostingFrame frame;
        std::string body;
        int runs;
        std::vector<std::string> scripts;
    };
    const std::string trusted_call = message_text("plugin:probe|noargs", k_test_key);
    const Case cases[] = {
        {"main frame of the trusted origin",
         k_trusted_origin,
         PostingFrame::main_frame,
         trusted_call,
         1,
         {k_only_trusted + "window.__SHELL_INTERNALS__.runCallback(11, null)"}},
        {"subframe of the trusted origin: run, unanswered",
         k_trusted_origin,
         PostingFrame::subframe,
         trusted_call,
         1,
         {}},
        {"subframe of another origin holding the trusted key",
         k_frame_origin,
         PostingFrame::subframe,
         trusted_call,
         0,
         {}},
        {"main frame of another origin holding the trusted key",
         k_frame_origin,
         PostingFrame::main_frame,
         trusted_call,
         0,
         {k_only_trusted + refused}},
        {"main frame of the trusted origin with the other key",
         k_trusted_origin,
         PostingFrame::main_frame,
         message_text("plugin:probe|noargs", k_test_other_key),
         0,
         {k_only_others + refused}},
        {"opaque origin holding the trusted key", "null", PostingFrame::main_frame, trusted_call, 0, {}},
        {"unparsable origin", "https://", PostingFrame::main_frame, trusted_call, 0, {}},
        {"subframe's unreadable message: nothing shown in the main frame",
         k_frame_origin,
         PostingFrame::subframe,
         "{nope",
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        BridgeSettings settings = trusted_settings();
        settings.access = std::make_shared<TrustedOriginOnly>();
        Bridge bridge(host, InvokeKeys::from_text(k_test_key, k_test_other_key), std::move(settings));
        auto runs = std::make_shared<std::atomic<int>>(0);
        bridge.registry().add(make_probe_group(runs));
        bridge.handle_script_message(&k_main_view, c.body, c.origin, c.frame);
        host.drain();
        EXPECT_EQ(runs->load(), c.runs);
        EXPECT_EQ(host.scripts["main"], c.scripts);
    }
}

TEST_F(CallerDocuments, SchemeRoadRefusesTheOtherKeyFromTheTrustedOrigin) {
    EXPECT_EQ(scheme_answer(scheme_request(k_test_key, k_trusted_origin)), "null");
    EXPECT_EQ(scheme_answer(scheme_request(k_test_other_key, k_trusted_origin)), k_refused_noargs);
    // Same host, another port: another origin, which the other key may speak for.
    EXPECT_EQ(scheme_answer(scheme_request(k_test_other_key, k_same_host_other_port)), "null");
}

TEST_F(CallerDocuments, ReplyForADocumentThatHasGoneIsDropped) {
    harness.bridge->handle_script_message(&k_main_view,
                                          message_text("plugin:probe|worker", k_test_key, R"({"text":"a"})"),
                                          k_trusted_page, PostingFrame::main_frame);
    harness.host.commit_document("main");  // the page navigates while the worker runs
    harness.host.drain_after_post();
    EXPECT_TRUE(scripts().empty());

    // The document now shown gets its own replies.
    harness.bridge->handle_script_message(&k_main_view,
                                          message_text("plugin:probe|worker", k_test_key, R"({"text":"b"})"),
                                          k_trusted_page, PostingFrame::main_frame);
    harness.host.drain_after_post();
    ASSERT_EQ(scripts().size(), 1u);
    EXPECT_NE(scripts()[0].find(R"("text":"b")"), std::string::npos);
}

TEST_F(CallerDocuments, ChannelMessagesStopWhenTheDocumentChanges) {
    const CallerDocument caller{"main", harness.host.current_document("main").value(), KeyHolder::trusted_origin};
    {
        Channel channel(*harness.bridge, caller, 5);
        ASSERT_TRUE(channel.send_json(1).ok());
        harness.host.commit_document("main");
        EXPECT_TRUE(channel.send_json(2).ok()) << "a message for a document that has gone is no failure";
    }
    ASSERT_EQ(scripts().size(), 1u) << "neither the second message nor the end marker may reach the next document";
    EXPECT_EQ(scripts()[0], k_only_trusted + "window.__SHELL_INTERNALS__.runCallback(5, { message: 1, index: 0 })");
}

// Stored payloads: ids from the random source (drawn again when taken), fetched only by the
// document they were sent to.
TEST(ChannelDataStore, KeepsEachPayloadForItsDocument) {
    std::deque<std::uint32_t> draws = {7, 7, 9};
    ChannelDataStore store([&draws]() -> Result<std::uint32_t> {
        std::uint32_t next = draws.front();
        draws.pop_front();
        return next;
    });
    const CallerDocument owner{"main", 3, KeyHolder::trusted_origin};
    EXPECT_EQ(store.store(JsonText{"1"}, owner), 7u);
    EXPECT_EQ(store.store(JsonText{"2"}, owner), 9u) << "a taken id is drawn again";

    const CallerDocument strangers[] = {
        {"main", 4, KeyHolder::trusted_origin},   // the next document of the same web view
        {"main", 3, KeyHolder::other_page},       // a page of another kind, same document count
        {"other", 3, KeyHolder::trusted_origin},  // another web view
    };
    for (const auto& stranger : strangers) EXPECT_FALSE(store.take(7, stranger).has_value());
    auto taken = store.take(7, owner);
    ASSERT_TRUE(taken.has_value()) << "a stranger's attempt leaves the payload to its owner";
    EXPECT_EQ(std::get<JsonText>(*taken).text, "1");
    EXPECT_FALSE(store.take(7, owner).has_value());
}

TEST_F(CallerDocuments, FetchFromAnotherKindOfPageFindsNothing) {
    std::uint32_t data_id = 0;
    {
        Channel channel(*harness.bridge, CallerDocument{"main", 0, KeyHolder::trusted_origin}, 5);
        ASSERT_TRUE(channel.send_json_text(std::string(9000, '1')).ok());
        const std::string& script = scripts().at(0);
        const std::size_t at = script.find("'Shell-Channel-Id': '") + 21;
        data_id = static_cast<std::uint32_t>(std::stoul(script.substr(at)));
    }
    auto fetch = [&](const char* key, const char* origin) {
        SchemeRequest request = scheme_request(key, origin, "null");
        request.url = "ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch";
        request.headers.push_back({"Shell-Channel-Id", std::to_string(data_id)});
        return scheme_answer(request);
    };
    EXPECT_EQ(fetch(k_test_other_key, k_foreign_page), R"("data not found")");
    EXPECT_EQ(fetch(k_test_key, k_trusted_origin), std::string(9000, '1'));
}

TEST_F(CallerDocuments, WrongKeyIsDroppedBeforeTheBodyIsRead) {
    ::testing::internal::CaptureStderr();
    // A body that would fail to parse: with a wrong key nobody learns that.
    EXPECT_EQ(scheme_answer(scheme_request("wrong-key-wrong-key-", k_trusted_origin, "{not json")), "no answer");
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines, std::string(k_bad_key_line) + "\n");
    // With a right key the same body is a parse error, answered.
    EXPECT_NE(scheme_answer(scheme_request(k_test_key, k_trusted_origin, "{not json")), "no answer");
}

TEST(BadKeyLog, WritesABurstThenOneLinePerIntervalAndCountsTheRest) {
    auto now = std::chrono::steady_clock::time_point{};
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    BadKeyLog log(
        out, [&now] { return now; }, BadKeyLimits{3, std::chrono::milliseconds(1000)});
    for (int i = 0; i < 1000; ++i) log.report();  // a flood: three lines
    now += std::chrono::milliseconds(1500);       // one line earned
    log.report();
    log.report();

    std::rewind(out);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) text += buffer;
    std::fclose(out);
    const std::string line = std::string(k_bad_key_line) + "\n";
    EXPECT_EQ(text, line + line + line +
                        "zenak: 997 more IPC calls with a bad invoke key were dropped without a line\n" + line);
}

TEST(PageScripts, OnlyTheTrustedSiteIsGivenTheTrustedKey) {
    const auto keys = InvokeKeys::from_text(k_test_key, k_test_other_key);
    const auto scripts = build_page_scripts(PageScriptSettings{}, keys, "https://localhost:47443", {});
    std::vector<const PageScript*> with_keys;
    for (const auto& script : scripts) {
        if (script.source.find(k_test_other_key) != std::string::npos) with_keys.push_back(&script);
        if (script.sites.rule == ScriptSites::Rule::every_document) {
            EXPECT_EQ(script.source.find(k_test_key), std::string::npos);
        }
    }
    ASSERT_EQ(with_keys.size(), 2u);
    const ScriptSites trusted_site{ScriptSites::Rule::only_site, "https", "localhost"};
    const ScriptSites other_sites{ScriptSites::Rule::except_site, "https", "localhost"};
    EXPECT_EQ(with_keys[0]->sites, trusted_site);
    EXPECT_NE(with_keys[0]->source.find(k_test_key), std::string::npos);
    EXPECT_NE(with_keys[0]->source.find(R"("https://localhost:47443")"), std::string::npos)
        << "the exact origin, port included, decides inside the script";
    EXPECT_EQ(with_keys[1]->sites, other_sites);
    EXPECT_EQ(with_keys[1]->source.find(k_test_key), std::string::npos);
}

}  // namespace
}  // namespace zenak::testing
