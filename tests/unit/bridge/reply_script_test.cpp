// Reply scripts: when a JSON text goes through JSON.parse, and how it is escaped.
#include <gtest/gtest.h>

#include "bridge/reply_script.h"
#include "probe_group.h"

namespace zenak::testing {
namespace {

// Length and first character both decide the form. An array of 10240 bytes stays plain and one of
// 10241 is wrapped, while a string or a number of about 20000 characters stays plain because only
// arrays and objects are wrapped.
TEST(ReplyArgument, ThresholdsAndForms) {
    const std::string at_threshold = json_array_of_size(10240);
    const std::string over_threshold = json_array_of_size(10241);
    const std::string object_over = "{\"k\":\"" + std::string(10240, 'a') + "\"}";
    const std::string long_string = "\"" + std::string(20000, 'a') + "\"";
    const std::string long_number = std::string(20000, '1');

    EXPECT_EQ(reply_argument(at_threshold), at_threshold);
    EXPECT_EQ(reply_argument(over_threshold), "JSON.parse('" + over_threshold + "')");
    EXPECT_EQ(reply_argument(object_over), "JSON.parse('" + object_over + "')");
    EXPECT_EQ(reply_argument(long_string), long_string);
    EXPECT_EQ(reply_argument(long_number), long_number);
    EXPECT_EQ(reply_argument("null"), "null");
}

TEST(ReplyArgument, EscapesBackslashesAndSingleQuotes) {
    const std::string json = R"(["it's \"quoted\" \\ here",")" + std::string(10240, 'x') + "\"]";
    std::string expected = R"(JSON.parse('["it\'s \\"quoted\\" \\\\ here",")" + std::string(10240, 'x') + "\"]')";
    EXPECT_EQ(reply_argument(json), expected);
}

TEST(ReplyArgument, FallsBackToPlainPastTheFormLimit) {
    const std::string json = json_array_of_size(10241);
    // The sizeof counts the closing null, hence the minus one: the wrapper adds 14 characters, so
    // 10241 bytes give a form of 10255. The limit is inclusive, and one less falls back to the
    // plain text.
    const std::size_t form = json.size() + sizeof("JSON.parse('')") - 1;
    EXPECT_EQ(reply_argument(json, form), "JSON.parse('" + json + "')");
    EXPECT_EQ(reply_argument(json, form - 1), json);
    // Escapes count toward the limit.
    const std::string quoted = "['" + std::string(10240, 'x') + "']";
    // The two single quotes each gain a backslash, which is the 2 here: 10244 + 2 + 14 = 10260.
    const std::size_t quoted_form = quoted.size() + 2 + sizeof("JSON.parse('')") - 1;
    EXPECT_EQ(reply_argument(quoted, quoted_form - 1), quoted);
    EXPECT_NE(reply_argument(quoted, quoted_form), quoted);
    EXPECT_EQ(k_json_parse_form_limit, (std::size_t{1} << 30) - 3);
}

// The first id is run for a success and the second for an error. No bytes at all still give an
// empty array, so the callback gets an argument.
TEST(ReplyScript, ChoosesTheIdByKind) {
    EXPECT_EQ(reply_script(InvokeReply::json_text("{}"), 1, 2), "window.__SHELL_INTERNALS__.runCallback(1, {})");
    EXPECT_EQ(reply_script(InvokeReply::bytes({}), 1, 2), "window.__SHELL_INTERNALS__.runCallback(1, [])");
    EXPECT_EQ(reply_script(InvokeReply::error_text("e"), 1, 2), "window.__SHELL_INTERNALS__.runCallback(2, \"e\")");
    // Large byte results go through JSON.parse like any other array.
    Bytes big(6000, 7);
    // 6000 one-digit numbers with 5999 commas and two brackets make 12001 characters, which is
    // over the threshold.
    EXPECT_TRUE(reply_script(InvokeReply::bytes(big), 1, 2)
                    .starts_with("window.__SHELL_INTERNALS__.runCallback(1, JSON.parse('[7,7,"));
}

TEST(ReplyScript, ErrorTextsAreJsonStringsThatCannotEscapeTheScript) {
    // The text tries to end the string and the call early. Its quotes and newline must come out
    // escaped, and the byte 0xFF, which is not valid UTF-8, as the replacement character.
    auto reply = InvokeReply::error_text("\"); alert(1); (\"\n\xFF");
    EXPECT_EQ(reply.text(), R"("\"); alert(1); (\"\n�")");
}

}  // namespace
}  // namespace zenak::testing
