// Channels: the channel value, direct and fetched messages with their thresholds, indexes,
// the end marker, and the fetch command.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "bridge/channel.h"
#include "bridge/channel_data.h"
#include "fake_host.h"
#include "fake_services.h"

namespace zenak::testing {
namespace {

// `argument` goes in as it is, so it must already be JavaScript source, such as `{ end: true,
// index: 3 }`.
std::string call(std::uint32_t id, const std::string& argument) {
    return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", " + argument + ")";
}

// The script for a message kept on the host side: the page invokes fetch with `data_id` in a
// header, then runs callback `channel` with the response. The index is written into the script
// because the response arrives asynchronously, possibly after later messages.
std::string fetch_script(std::uint32_t data_id, std::uint32_t channel, std::uint32_t index) {
    return "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { "
           "'Shell-Channel-Id': '" +
           std::to_string(data_id) + "' } }).then((response) => window.__SHELL_INTERNALS__.runCallback(" +
           std::to_string(channel) + ", { message: response, index: " + std::to_string(index) +
           " })).catch(console.error)";
}

// A JSON string text of exactly `size` bytes.
std::string json_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'a') + "\""; }

// `response` is empty when the reply has no Shell-Response header, which keeps that case apart
// from "ok" and "error".
struct Fetched {
    std::string response;
    std::string body;
};

class Channels : public ::testing::Test {
protected:
    // The group gets the bridge's own data store, the one its channels put large messages in; with
    // another store the fetches below would answer "data not found".
    void SetUp() override { harness.bridge->registry().add(make_channel_group(harness.bridge->channel_data())); }

    // Sends the fetch command down the ipc scheme road as a page would. The responder writes into
    // a local by reference and nothing is drained here, so the helper depends on the reply coming
    // before handle_scheme_request returns.
    Fetched fetch(std::optional<std::string> id) {
        SchemeRequest request;
        request.method = "POST";
        // %3A and %7C are the percent-encoded `:` and `|`, so the path names the command
        // `plugin:__SHELL_CHANNEL__|fetch`.
        request.url = "ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch";
        request.headers = {{"Content-Type", "application/json"},
                           {"Shell-Invoke-Key", k_test_key},
                           {"Origin", k_remote_origin},
                           {"Shell-Callback", "1"},
                           {"Shell-Error", "2"}};
        // No value leaves the header out, while an empty string sends it empty; the tests use
        // both.
        if (id) request.headers.push_back({"Shell-Channel-Id", *id});
        request.body = {'n', 'u', 'l', 'l'};
        Fetched out;
        harness.bridge->handle_scheme_request(&k_main_view, request, [&](SchemeResponse r) {
            out.response = r.header("Shell-Response").value_or("");
            out.body.assign(r.body.begin(), r.body.end());
        });
        return out;
    }

    // operator[] makes an empty list for "main" when nothing has run yet, so a test can check for
    // no scripts without a lookup first.
    std::vector<std::string>& scripts() { return harness.host.scripts["main"]; }

    // Data ids 0, 1, 2, ... in place of random ones, so that the scripts can be compared whole.
    static BridgeSettings counted_data_ids() {
        BridgeSettings settings;
        // The counter sits behind a shared_ptr so that copies of this function go on from one
        // count instead of each starting at 0.
        settings.channel_data_ids = [next = std::make_shared<std::uint32_t>(0)]() -> Result<std::uint32_t> {
            return (*next)++;
        };
        return settings;
    }

    BridgeHarness harness{{}, counted_data_ids()};  // grants nothing: the fetch command needs no grant
};

TEST_F(Channels, JsonMessagesGoDirectBelow8192BytesAndAreFetchedFrom8192) {
    {
        // The inner scope destroys the channel before the scripts are counted, which sends the end
        // marker as the fourth script.
        Channel channel(*harness.bridge, CallerDocument{"main"}, 9);
        ASSERT_TRUE(channel.send_json_text(json_of_size(8191)).ok());
        // The length covers the whole JSON text with its quotes: 8190 letters and 2 quotes make
        // 8192, the first size kept for a fetch.
        ASSERT_TRUE(channel.send_json_text(json_of_size(8192)).ok());
        ASSERT_TRUE(channel.send_json(nlohmann::json{{"event", "Finished"}}).ok());
    }
    ASSERT_EQ(scripts().size(), 4u);
    EXPECT_EQ(scripts()[0], call(9, "{ message: " + json_of_size(8191) + ", index: 0 }"));
    // Data id 0 but index 1: a direct message takes an index and no data id, so the two counts
    // drift apart.
    EXPECT_EQ(scripts()[1], fetch_script(0, 9, 1));
    EXPECT_EQ(scripts()[2], call(9, R"({ message: {"event":"Finished"}, index: 2 })"));
    EXPECT_EQ(scripts()[3], call(9, "{ end: true, index: 3 }"));

    auto first = fetch("0");
    EXPECT_EQ(first.response, "ok");
    EXPECT_EQ(first.body, json_of_size(8192));
    // Fetching takes the data out of the store, so an id works once.
    auto second = fetch("0");
    EXPECT_EQ(second.response, "error");
    EXPECT_EQ(second.body, R"("data not found")");
}

// The threshold counts raw bytes, not script text: 1023 ones still go direct although their list
// is 2047 characters long.
TEST_F(Channels, ByteMessagesGoDirectBelow1024BytesAndAreFetchedFrom1024) {
    Channel channel(*harness.bridge, CallerDocument{"main"}, 4);
    ASSERT_TRUE(channel.send_bytes(Bytes(1023, 1)).ok());
    ASSERT_TRUE(channel.send_bytes(Bytes(1024, 2)).ok());
    ASSERT_TRUE(channel.send_bytes(Bytes{0, 255}).ok());

    std::string ones = "[";
    for (int i = 0; i < 1023; ++i) ones += i == 0 ? "1" : ",1";
    ones += "]";
    EXPECT_EQ(scripts()[0], call(4, "{ message: new Uint8Array(" + ones + ").buffer, index: 0 }"));
    EXPECT_EQ(scripts()[1], fetch_script(0, 4, 1));
    EXPECT_EQ(scripts()[2], call(4, "{ message: new Uint8Array([0,255]).buffer, index: 2 }"));

    // The id may carry a leading plus sign, so "+0" finds data id 0.
    auto fetched = fetch("+0");
    EXPECT_EQ(fetched.response, "ok");
    EXPECT_EQ(fetched.body, std::string(1024, '\x02'));
}

TEST_F(Channels, FetchWithoutAUsableIdHeader) {
    // The header is absent, empty, not a number, negative, one past the largest 32-bit value, or a
    // digit followed by a control character; the error is the same for each.
    const std::optional<std::string> cases[] = {std::nullopt, "", "x", "-1", "4294967296", "1\x01"};
    for (const auto& id : cases) {
        auto fetched = fetch(id);
        EXPECT_EQ(fetched.response, "error");
        EXPECT_EQ(fetched.body, R"("missing channel id header")") << id.value_or("(none)");
    }
    // A well-formed id with nothing stored under it passes the header check and fails at the store
    // instead.
    EXPECT_EQ(fetch("12345").body, R"("data not found")");
}

TEST_F(Channels, CopiesShareOneChannelAndTheLastOneSendsTheEnd) {
    auto channel = std::make_unique<Channel>(*harness.bridge, CallerDocument{"main"}, 3);
    Channel copy = *channel;
    ASSERT_TRUE(channel->send_json(1).ok());
    ASSERT_TRUE(copy.send_json(2).ok());
    // If destroying just any copy sent the end marker, it would show here as a third script.
    channel.reset();
    EXPECT_EQ(scripts().size(), 2u);  // still held by the copy
    EXPECT_EQ(copy.sent(), 2u);
}

TEST_F(Channels, IndexesHaveNoGapsAcrossThreadsAndTheEndCountsThem) {
    {
        Channel channel(*harness.bridge, CallerDocument{"main"}, 8);
        std::vector<std::thread> senders;
        for (int t = 0; t < 4; ++t) {
            // Each worker sends through its own copy of the channel, and the copies draw from one
            // index count.
            senders.emplace_back([channel, t]() mutable {
                for (int i = 0; i < 25; ++i) {
                    // i = 0, 5, 10, 15 and 20 send 2000 bytes, over the 1024 threshold, so each
                    // thread stores 5 messages and the four together 20.
                    if (i % 5 == 0)
                        (void)channel.send_bytes(Bytes(2000, static_cast<std::uint8_t>(t)));
                    else
                        (void)channel.send_json(i);
                }
            });
        }
        // Joining inside the scope means the 100 messages are numbered before the end marker takes
        // index 100.
        for (auto& sender : senders) sender.join();
    }
    harness.host.drain();
    // Scripts from the workers come in batches; the end marker, sent on this thread, after them.
    std::vector<int> indexes;
    for (const auto& script : scripts()) {
        // A batch holds several messages, so each script is searched repeatedly. `at + 7` skips
        // the 7 characters of "index: ", and stoi stops at the space after the number.
        for (auto at = script.find("index: "); at != std::string::npos; at = script.find("index: ", at + 1)) {
            indexes.push_back(std::stoi(script.substr(at + 7)));
        }
    }
    ASSERT_EQ(indexes.size(), 101u);
    EXPECT_EQ(indexes.back(), 100);
    EXPECT_EQ(scripts().back(), call(8, "{ end: true, index: 100 }"));
    // With the end marker taken off, sorting removes the chance order of the threads; a gap or a
    // duplicate would then put some value out of step with its position.
    indexes.pop_back();
    std::sort(indexes.begin(), indexes.end());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(indexes[i], i);
    // Nothing was fetched, so every stored message is still there.
    EXPECT_EQ(harness.bridge->channel_data()->size(), 20u);
}

// What a worker sends while the main thread is busy reaches the page in one evaluation, the
// messages in the order they were sent, each in the text it has alone; a script handed over
// on the main thread afterwards comes after them.
TEST_F(Channels, ABurstFromAWorkerIsOneEvaluationInOrder) {
    // An optional lets the test end the channel at a chosen point with reset().
    std::optional<Channel> channel(std::in_place, *harness.bridge, CallerDocument{"main"}, 6);
    std::thread([&] {
        ASSERT_TRUE(channel->send_json_text(R"({"event":"Started","data":{"contentLength":32868}})").ok());
        // The chunks add up to the announced length, 16384 + 16384 + 100 = 32868. The two equal
        // ones must still arrive as two messages.
        for (int length : {16384, 16384, 100}) {
            ASSERT_TRUE(
                channel->send_json_text(R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(length) + "}}")
                    .ok());
        }
        ASSERT_TRUE(channel->send_bytes(Bytes{7, 8}).ok());
        // 9000 bytes is past the 8192 limit, so this one joins the batch as a fetch script, in its
        // place as index 5.
        ASSERT_TRUE(channel->send_json_text(json_of_size(9000)).ok());
    }).join();
    ASSERT_TRUE(scripts().empty()) << "nothing runs before the main thread takes its turn";
    // Sending on the main thread evaluates at once, without a drain, and the waiting batch has to
    // go out first to keep the order.
    ASSERT_TRUE(channel->send_json_text(R"({"event":"Finished"})").ok());  // on the main thread
    channel.reset();

    const std::vector<std::string> expected = {
        call(6, R"({ message: {"event":"Started","data":{"contentLength":32868}}, index: 0 })"),
        call(6, R"({ message: {"event":"Progress","data":{"chunkLength":16384}}, index: 1 })"),
        call(6, R"({ message: {"event":"Progress","data":{"chunkLength":16384}}, index: 2 })"),
        call(6, R"({ message: {"event":"Progress","data":{"chunkLength":100}}, index: 3 })"),
        call(6, "{ message: new Uint8Array([7,8]).buffer, index: 4 }"),
        fetch_script(0, 6, 5),
    };
    // The worker's batch, the "Finished" message and the end marker.
    ASSERT_EQ(scripts().size(), 3u);
    const std::string& batch = scripts()[0];
    std::size_t at = 0;
    for (const auto& message : expected) {
        // Each search starts where the last match ended, so this checks the order as well as the
        // presence of the messages, and leaves the text around them open.
        const std::size_t found = batch.find(message, at);
        ASSERT_NE(found, std::string::npos) << message << "\nin\n" << batch;
        at = found + message.size();
    }
    EXPECT_EQ(scripts()[1], call(6, R"({ message: {"event":"Finished"}, index: 6 })"));
    EXPECT_EQ(scripts()[2], call(6, "{ end: true, index: 7 }"));
    EXPECT_EQ(harness.host.drain(), 1u);  // the worker's turn, which finds nothing left
    EXPECT_EQ(scripts().size(), 3u);

    // A single message from a worker keeps its own text.
    Channel lone(*harness.bridge, CallerDocument{"main"}, 2);
    // `lone` is still alive at the check below, so the last script is its message and not an end
    // marker.
    std::thread([&] { ASSERT_TRUE(lone.send_json(5).ok()); }).join();
    harness.host.drain();
    EXPECT_EQ(scripts().back(), call(2, "{ message: 5, index: 0 }"));
}

// Scripts for different documents are never evaluated together: each run of one document's
// scripts is a batch under that document's own guard.
TEST(ChannelBatches, KeepEachDocumentsGuard) {
    BridgeSettings settings;
    settings.trusted_origin = "https://terminal.example.com";
    BridgeHarness harness({}, settings);
    // The two callers share web view and document number and differ in the key holder alone, which
    // is enough to keep their scripts apart.
    const CallerDocument trusted{"main", 0, KeyHolder::trusted_origin};
    const CallerDocument other{"main", 0, KeyHolder::other_page};
    Channel a(*harness.bridge, trusted, 1);
    Channel b(*harness.bridge, other, 2);
    std::thread([&] {
        // The sends a, a, b, a form three runs. Joining the last one to the first two would save a
        // script but move it ahead of b's message.
        for (Channel* channel : {&a, &a, &b, &a}) ASSERT_TRUE(channel->send_json(channel->id()).ok());
    }).join();
    harness.host.drain();

    const auto& scripts = harness.host.scripts["main"];
    ASSERT_EQ(scripts.size(), 3u);
    // A run of several scripts opens a guarded block with a brace, while a lone script follows its
    // guard directly. Indexes count per channel: 0 and 1 for `a`, 0 for `b`, then 2 for `a`.
    const std::pair<std::string, std::vector<int>> expected[] = {
        {"if (window.__SHELL_INTERNALS__.isTrustedOrigin === true) {", {0, 1}},
        {"if (window.__SHELL_INTERNALS__.isTrustedOrigin !== true) window", {0}},
        {"if (window.__SHELL_INTERNALS__.isTrustedOrigin === true) window", {2}},
    };
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        EXPECT_TRUE(scripts[i].starts_with(expected[i].first)) << scripts[i];
        std::vector<int> indexes;
        for (auto at = scripts[i].find("index: "); at != std::string::npos; at = scripts[i].find("index: ", at + 1)) {
            indexes.push_back(std::stoi(scripts[i].substr(at + 7)));
        }
        EXPECT_EQ(indexes, expected[i].second) << scripts[i];
    }
}

TEST_F(Channels, SendFailsWhenTheScriptCannotBeHandedOver) {
    // The fake host has no web view "other", so evaluating the script there returns an error.
    Channel gone(*harness.bridge, CallerDocument{"other"}, 1);
    EXPECT_FALSE(gone.send_json(1).ok());
    EXPECT_EQ(gone.sent(), 1u);  // the index is used up all the same

    Channel channel(*harness.bridge, CallerDocument{"main"}, 2);
    // With the loop stopped, post() refuses tasks. The send has to come from a worker to meet
    // this, since the main thread evaluates without posting.
    harness.host.stop_loop();
    // Starts as success, so the failure checked below can come from the send alone.
    Result<void> from_worker = success();
    std::thread([&] { from_worker = channel.send_json(1); }).join();
    EXPECT_FALSE(from_worker.ok());
}

TEST(ChannelValue, ParsesOnlyThePrefixAndAnUnsigned32BitNumber) {
    // The prefix is case-sensitive, a plus sign is accepted, 4294967295 is the largest id, and the
    // number must run to the end of the text, so a trailing space fails.
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"__CHANNEL__:0", 0u},
        {"__CHANNEL__:+42", 42u},
        {"__CHANNEL__:4294967295", 4294967295u},
        {"__CHANNEL__:", std::nullopt},
        {"__CHANNEL__:abc", std::nullopt},
        {"__CHANNEL__:4294967296", std::nullopt},
        {"__channel__:1", std::nullopt},
        {"1", std::nullopt},
        {"__CHANNEL__:1 ", std::nullopt},
    };
    for (const auto& [value, id] : cases) {
        auto parsed = parse_channel_id(value);
        if (id) {
            ASSERT_TRUE(parsed.ok()) << value;
            EXPECT_EQ(parsed.value(), *id);
        } else {
            ASSERT_FALSE(parsed.ok()) << value;
            EXPECT_EQ(parsed.error().text(),
                      "invalid channel value `" + value + "`, expected a string in the `__CHANNEL__:ID` format");
        }
    }
}

TEST(ChannelValue, AsACommandArgument) {
    FakeServices services;
    // A missing key and a wrong JSON type are reported as invalid args of the command; a string
    // that is no channel value gives the parser's own message, without that wrapping.
    const std::pair<std::string, std::string> cases[] = {
        {R"({})", "invalid args `onEvent` for command `download`: command download missing required key onEvent"},
        {R"({"onEvent":5})",
         "invalid args `onEvent` for command `download`: invalid type: integer `5`, expected a string"},
        {R"({"onEvent":"5"})", "invalid channel value `5`, expected a string in the `__CHANNEL__:ID` format"},
        {R"({"onEvent":"__CHANNEL__:77"})", ""},
    };
    for (const auto& [body, error] : cases) {
        // The 3 is the document number, which comes back in the caller of the delivered end
        // marker.
        CommandContext context(services, "download", "main", "main", nlohmann::json::parse(body), {}, 3,
                               KeyHolder::other_page);
        // The channel lives for one pass of the loop, so its end marker is delivered before the
        // services are read below.
        auto channel = ChannelParam{"onEvent"}.read(context);
        if (error.empty()) {
            ASSERT_TRUE(channel.ok());
            EXPECT_EQ(channel->id(), 77u);
            EXPECT_EQ(channel->webview_label(), "main");
        } else {
            ASSERT_FALSE(channel.ok()) << body;
            EXPECT_EQ(channel.error().text(), error);
        }
    }
    // The channel read is bound to the calling document: its end went there, and only there.
    const auto delivered = services.delivered();
    // The services are shared by the four cases, so a single delivery also shows that the failed
    // reads sent nothing.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].caller, (CallerDocument{"main", 3, KeyHolder::other_page}));
    EXPECT_EQ(delivered[0].script, call(77, "{ end: true, index: 0 }"));
}

}  // namespace
}  // namespace zenak::testing
