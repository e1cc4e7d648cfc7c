// Argument rules and the decoder texts that every command and record shares.
#include <gtest/gtest.h>

#include "bridge/arguments.h"
#include "bridge/command_group.h"
#include "fake_services.h"

namespace zenak::testing {
namespace {

struct ArgumentCase {
    std::string name;
    InvokeBody body;
    std::string expected;  // the reply text: a JSON result or the error string
};

class Arguments : public ::testing::TestWithParam<ArgumentCase> {};

// A command with a required u32, an optional string and an optional bool.
TEST_P(Arguments, TakeEachArgumentByItsRule) {
    const auto& c = GetParam();
    FakeServices services;
    auto spec = command(
        "download", Execution::sync,
        [](CommandContext&, std::uint32_t rid, std::optional<std::string> note,
           std::optional<bool> flag) -> CommandResult {
            nlohmann::ordered_json out = {{"rid", rid},
                                          {"note", note ? nlohmann::json(*note) : nlohmann::json()},
                                          {"flag", flag ? nlohmann::json(*flag) : nlohmann::json()}};
            return InvokeReply::json_text(out.dump());
        },
        Required<std::uint32_t>{"rid"}, Optional<std::string>{"note"}, Optional<bool>{"flag"});
    CommandContext context(services, "download", "main", "main", c.body, {});
    auto bound = spec.bind(context);
    std::string got = bound.ok() ? bound.value()().value().text() : bound.error().text();
    EXPECT_EQ(got, c.expected);
}

nlohmann::json body(const char* text) { return nlohmann::json::parse(text); }
const std::string k_prefix = "invalid args `rid` for command `download`: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(
        ArgumentCase{"AllGiven", body(R"({"rid":7,"note":"n","flag":true})"), R"({"rid":7,"note":"n","flag":true})"},
        ArgumentCase{"OptionalAbsentOrNull", body(R"({"rid":7,"note":null})"), R"({"rid":7,"note":null,"flag":null})"},
        ArgumentCase{"Missing", body(R"({"note":"n"})"), k_prefix + "command download missing required key rid"},
        ArgumentCase{"ArrayBody", body("[7]"), k_prefix + "command download missing required key rid"},
        ArgumentCase{"NullRequired", body(R"({"rid":null})"), k_prefix + "invalid type: null, expected u32"},
        ArgumentCase{"Negative", body(R"({"rid":-1})"), k_prefix + "invalid value: integer `-1`, expected u32"},
        ArgumentCase{"TooLarge", body(R"({"rid":4294967296})"),
                     k_prefix + "invalid value: integer `4294967296`, expected u32"},
        ArgumentCase{"Float", body(R"({"rid":1.0})"), k_prefix + "invalid type: floating point `1.0`, expected u32"},
        ArgumentCase{"String", body(R"({"rid":"7"})"), k_prefix + "invalid type: string \"7\", expected u32"},
        ArgumentCase{"OptionalWrongType", body(R"({"rid":1,"note":false})"),
                     "invalid args `note` for command `download`: invalid type: boolean `false`, expected a string"},
        ArgumentCase{"OptionalSequence", body(R"({"rid":1,"flag":[]})"),
                     "invalid args `flag` for command `download`: invalid type: sequence, expected a boolean"},
        ArgumentCase{"BytesBody", Bytes{1, 2},
                     k_prefix + "command download expected a value for key rid but the IPC call used a bytes payload"}),
    [](const auto& info) { return info.param.name; });

TEST(Arguments, OptionalArgumentsAlsoRefuseBytes) {
    FakeServices services;
    CommandContext context(services, "check", "main", "main", Bytes{1}, {});
    auto value = Optional<bool>{"allowDowngrades"}.read(context);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().text(),
              "invalid args `allowDowngrades` for command `check`: command check expected a value for key "
              "allowDowngrades but the IPC call used a bytes payload");
}

TEST(Arguments, RequiredArgumentWithoutAName) {
    FakeServices services;
    CommandContext context(services, "check", "main", "main", nlohmann::json::object(), {});
    auto value = Required<bool>{""}.read(context);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(
        value.error().text(),
        "invalid args `` for command `check`: command check has an argument with no name with a non-optional value");
}

TEST(Arguments, ACommandWithoutBodyArgumentsRunsOnBytes) {
    FakeServices services;
    auto spec = command("ping", Execution::sync, [](CommandContext&) -> CommandResult { return InvokeReply::json(1); });
    CommandContext context(services, "ping", "main", "main", Bytes{9}, {});
    auto bound = spec.bind(context);
    ASSERT_TRUE(bound.ok());
    EXPECT_EQ(bound.value()().value().text(), "1");
}

// A record decoded with ObjectReader, the way command groups decode theirs.
struct Attachment {
    std::string id;
    std::optional<std::string> title;
    bool silent = false;
};

}  // namespace
}  // namespace zenak::testing

template <>
struct zenak::JsonDecoder<zenak::testing::Attachment> {
    static constexpr std::string_view expected = "struct Attachment";
    static Result<zenak::testing::Attachment> decode(const nlohmann::json& value) {
        auto reader = ZENAK_TRY(ObjectReader::open(value, expected));
        ZENAK_TRY_VOID(reader.deny_unknown_fields({"id", "title", "silent"}));
        zenak::testing::Attachment out;
        out.id = ZENAK_TRY(reader.required<std::string>("id"));
        out.title = ZENAK_TRY(reader.optional<std::string>("title"));
        out.silent = ZENAK_TRY(reader.or_default<bool>("silent", false));
        return out;
    }
};

namespace zenak::testing {
namespace {

TEST(JsonDecode, RecordTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("x")", "invalid type: string \"x\", expected struct Attachment"},
        {R"({})", "missing field `id`"},
        {R"({"id":1})", "invalid type: integer `1`, expected a string"},
        {R"({"id":"a","silent":null})", "invalid type: null, expected a boolean"},
        {R"({"id":"a","title":7})", "invalid type: integer `7`, expected a string"},
        {R"({"id":"a","other":1})", "unknown field `other`, expected one of `id`, `title`, `silent`"},
    };
    for (const auto& [text, error] : cases) {
        auto decoded = decode_json<Attachment>(nlohmann::json::parse(text));
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_EQ(decoded.error().text(), error) << text;
    }
    auto ok = decode_json<std::vector<Attachment>>(nlohmann::json::parse(R"([{"id":"a","title":null}])"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.value()[0].id, "a");
    EXPECT_FALSE(ok.value()[0].title.has_value());
    EXPECT_FALSE(ok.value()[0].silent);
}

TEST(JsonDecode, ScalarAndContainerTexts) {
    EXPECT_EQ(decode_json<std::int32_t>(nlohmann::json(3000000000u)).error().text(),
              "invalid value: integer `3000000000`, expected i32");
    EXPECT_EQ(decode_json<std::int32_t>(nlohmann::json(-2147483648)).value(), -2147483648);
    EXPECT_EQ(decode_json<std::uint8_t>(nlohmann::json(256)).error().text(),
              "invalid value: integer `256`, expected u8");
    EXPECT_EQ(decode_json<std::string>(nlohmann::json::object()).error().text(),
              "invalid type: map, expected a string");
    EXPECT_EQ(decode_json<bool>(nlohmann::json("a\"b\n")).error().text(),
              "invalid type: string \"a\\\"b\\n\", expected a boolean");
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(decode_json<std::vector<Pair>>(nlohmann::json::parse(R"([["a"]])")).error().text(),
              "invalid length 1, expected a tuple of size 2");
    EXPECT_EQ(decode_json<std::vector<Pair>>(nlohmann::json::parse(R"([["a","b","c"]])")).error().text(),
              "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(decode_json<std::vector<Pair>>(nlohmann::json::parse(R"([["a",1]])")).error().text(),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(unknown_variant("x", {"at", "interval", "every"}).text(),
              "unknown variant `x`, expected one of `at`, `interval`, `every`");
    EXPECT_EQ(unknown_variant("x", {"a", "b"}).text(), "unknown variant `x`, expected `a` or `b`");
    EXPECT_EQ(missing_field("date").text(), "missing field `date`");
    EXPECT_EQ(json_unexpected(nlohmann::json(1.5)), "floating point `1.5`");
}

}  // namespace
}  // namespace zenak::testing
