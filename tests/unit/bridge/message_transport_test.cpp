// The message-handler road: the message's member rules, and what an unparseable message
// produces (a console.error script, never a callback).
#include <gtest/gtest.h>

#include "bridge/transport.h"
#include "fake_host.h"
#include "probe_group.h"

namespace zenak::testing {
namespace {

// One JSON member without a comma or brace around it, so each case places it and closes the object
// itself.
std::string key_member() { return std::string(R"("__SHELL_INVOKE_KEY__":")") + k_test_key + "\""; }

// `name` becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct MessageCase {
    std::string name;
    std::string body;
    std::string script;  // the one script the page receives
};

// The plain tests below can use the same suite name, because the parameterized ones are registered
// as Cases/MessageRoad.
class MessageRoad : public ::testing::TestWithParam<MessageCase> {};

TEST_P(MessageRoad, ProducesOneScript) {
    const auto& c = GetParam();
    // The sender is a remote page, so echo must be granted for the valid cases to reach the
    // command.
    BridgeHarness harness({"plugin:probe|echo"});
    harness.bridge->registry().add(make_probe_group());
    harness.bridge->handle_script_message(&k_main_view, c.body, k_remote_origin, PostingFrame::main_frame);
    // Nothing is drained, so the script must be there when the handler returns. The count of one
    // also rules out a callback beside a console.error.
    ASSERT_EQ(harness.host.scripts["main"].size(), 1u);
    EXPECT_EQ(harness.host.scripts["main"][0], c.script);
}

// Left open after a comma: a case adds its members and the closing brace. MissingKey cuts the
// comma off again, or the text would fail as bad JSON before the missing member is noticed.
const std::string k_echo_prefix = R"({"cmd":"plugin:probe|echo","callback":1,"error":2,"payload":{"text":"x"},)";

// The failing cases name an unregistered command "c" or the granted echo, and neither matters,
// since the message is rejected before a command runs. A whole number out of range is an "invalid
// value", while 2.5 is an "invalid type". The `\n` in HeaderValueInvalid is a JSON escape: the
// header holds a real line break, which the script escapes again.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageRoad,
    ::testing::Values(
        MessageCase{"Valid", k_echo_prefix + key_member() + "}",
                    R"(window.__SHELL_INTERNALS__.runCallback(1, {"text":"x","count":null}))"},
        MessageCase{"NullOptions", k_echo_prefix + R"("options":null,)" + key_member() + "}",
                    R"(window.__SHELL_INTERNALS__.runCallback(1, {"text":"x","count":null}))"},
        MessageCase{"NotJson", "{nope",
                    "console.error(\"parse error at line 1, column 3: syntax error while parsing "
                    "object key - invalid literal; last read: '{no'; expected string literal\")"},
        MessageCase{"NotAnObject", "[1]", R"(console.error("invalid type: sequence, expected struct Message"))"},
        MessageCase{"MissingCmd", R"({"callback":1,"error":2,"payload":{},)" + key_member() + "}",
                    R"(console.error("missing field `cmd`"))"},
        MessageCase{"CallbackNotU32", R"({"cmd":"c","callback":-1,"error":2,"payload":{},)" + key_member() + "}",
                    R"(console.error("invalid value: integer `-1`, expected u32"))"},
        MessageCase{"ErrorIsFloat", R"({"cmd":"c","callback":1,"error":2.5,"payload":{},)" + key_member() + "}",
                    R"(console.error("invalid type: floating point `2.5`, expected u32"))"},
        MessageCase{"MissingPayload", R"({"cmd":"c","callback":1,"error":2,)" + key_member() + "}",
                    R"(console.error("missing field `payload`"))"},
        MessageCase{"MissingKey", k_echo_prefix.substr(0, k_echo_prefix.size() - 1) + "}",
                    R"(console.error("missing field `__SHELL_INVOKE_KEY__`"))"},
        MessageCase{"OptionsNotObject", k_echo_prefix + R"("options":"x",)" + key_member() + "}",
                    R"(console.error("invalid type: string \"x\", expected struct RequestOptions"))"},
        MessageCase{"HeaderNameInvalid",
                    k_echo_prefix + R"("options":{"headers":{"bad name":"v"}},)" + key_member() + "}",
                    R"(console.error("invalid header `bad name` `v`"))"},
        MessageCase{"HeaderValueInvalid",
                    k_echo_prefix + R"("options":{"headers":{"X-A":"line\nbreak"}},)" + key_member() + "}",
                    R"(console.error("invalid header `X-A` `line\nbreak`"))"},
        MessageCase{"HeaderValueNotString", k_echo_prefix + R"("options":{"headers":{"X-A":1}},)" + key_member() + "}",
                    R"(console.error("invalid type: integer `1`, expected a string"))"},
        MessageCase{"BlockedFlagNotBool",
                    k_echo_prefix + R"("options":{"customProtocolIpcBlocked":"yes"},)" + key_member() + "}",
                    R"(console.error("invalid type: string \"yes\", expected a boolean"))"}),
    [](const auto& info) { return info.param.name; });

TEST(MessageRoad, OptionHeadersReachTheCommand) {
    // Parses the message directly, without a bridge, so the key is carried but no command has to
    // exist.
    auto parsed =
        parse_script_message(R"({"cmd":"c","callback":4294967295,"error":0,"payload":[1,2],)"
                             R"("options":{"headers":{"Shell-Channel-Id":"7"},"customProtocolIpcBlocked":true},)" +
                             key_member() + "}");
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    // The largest 32-bit number is a valid callback id, and 0 a valid error id.
    EXPECT_EQ(parsed->callback, 4294967295u);
    EXPECT_EQ(std::get<nlohmann::json>(parsed->body), nlohmann::json::parse("[1,2]"));
    // The message wrote the header as Shell-Channel-Id; the lower-case name must find it. The null
    // check comes first because the next line dereferences the result.
    ASSERT_NE(parsed->headers.find("shell-channel-id"), nullptr);
    EXPECT_EQ(*parsed->headers.find("shell-channel-id"), "7");
}

TEST(MessageRoad, DropsMessagesOfGoneWebviewsAndUnusableFrames) {
    BridgeHarness harness({"plugin:probe|echo"});
    harness.bridge->registry().add(make_probe_group());
    // The key is right and echo is granted, so just the web view or the origin can cause the drops
    // below.
    const std::string message = k_echo_prefix + key_member() + "}";
    // view() returns null for a label the host does not have, as for a web view that has been
    // closed.
    harness.bridge->handle_script_message(harness.host.view("gone"), message, k_remote_origin,
                                          PostingFrame::main_frame);
    harness.bridge->handle_script_message(&k_main_view, message, "not a url", PostingFrame::main_frame);
    // An opaque origin (a sandboxed or data: document), as the macOS backend credits it.
    harness.bridge->handle_script_message(&k_main_view, message, "null", PostingFrame::main_frame);
    // Checks the whole map, so no web view received anything, not even a console.error. Reading
    // scripts["main"] first would add an entry and break this.
    EXPECT_TRUE(harness.host.scripts.empty());
}

}  // namespace
}  // namespace zenak::testing
