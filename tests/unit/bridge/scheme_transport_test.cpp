// The custom-scheme road: methods, the parse steps in their order with their texts, and the
// headers every response carries.
#include <gtest/gtest.h>

#include "bridge/command_path.h"
#include "bridge/decimal.h"
#include "bridge/transport.h"
#include "fake_host.h"
#include "probe_group.h"

namespace zenak::testing {
namespace {

using Headers = std::vector<Header>;

// Content-Type has to stay first, because the MediaTypeBeforeKey row overwrites element 0. The
// callback and error ids differ (1 and 2), so a parser that swapped them would fail
// ParsedRequestKeepsEveryField.
Headers valid_headers() {
    return {{"Content-Type", "application/json"},
            {"Shell-Invoke-Key", k_test_key},
            {"Origin", k_remote_origin},
            {"Shell-Callback", "1"},
            {"Shell-Error", "2"}};
}

// Replaces (or, with nullopt, removes) one header of the valid set.
Headers with(const std::string& name, std::optional<std::string> value) {
    // The named header is left out of the copy and, if a value is given, appended at the end, so a
    // replaced header changes its place. An empty string is not nullopt: with("Shell-Callback",
    // "") sends the header with an empty value, while nullopt drops it. Names are compared
    // exactly, so a misspelt one adds a sixth header instead of replacing one.
    Headers headers;
    for (auto& [n, v] : valid_headers()) {
        if (n != name) headers.push_back({n, v});
    }
    if (value) headers.push_back({name, *value});
    return headers;
}

// Rows fill this by position. The webview label stands last with a default, so that just the row
// about a vanished webview has to name one.
struct SchemeCase {
    std::string name;
    std::string method;
    Headers headers;
    std::string body;
    int status;
    std::string response_body;
    std::string webview = "main";
};

class SchemeRoad : public ::testing::TestWithParam<SchemeCase> {};

// Every row sends the same command to a fresh harness, so a difference in the answer comes from
// the method, headers, body or webview of that row.
TEST_P(SchemeRoad, AnswersWithStatusAndText) {
    const auto& c = GetParam();
    BridgeHarness harness({"plugin:probe|echo", "plugin:probe|noargs"});
    harness.bridge->registry().add(make_probe_group());

    SchemeRequest request;
    request.method = c.method;
    // Percent-encoded form of plugin:probe|echo: %3A is the colon and %7C the bar.
    request.url = "ipc://localhost/plugin%3Aprobe%7Cecho";
    request.headers = c.headers;
    request.body.assign(c.body.begin(), c.body.end());

    // Nothing is drained or waited for between the call and the check, so the answer has to arrive
    // before handle_scheme_request returns. Counting catches a second answer, which the assignment
    // alone would hide.
    int responses = 0;
    SchemeResponse response;
    harness.bridge->handle_scheme_request(harness.host.view(c.webview), request, [&](SchemeResponse r) {
        ++responses;
        response = std::move(r);
    });
    ASSERT_EQ(responses, 1);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.response_body);
    // Not checked for status 200, which also covers commands that ran into bad arguments: those
    // rows expect 200 with the error as a JSON string, while a request that fails to parse gets
    // 500 with bare text.
    if (c.status != 200) { EXPECT_EQ(response.content_type(), "text/plain"); }
    // Expected on refusals too, the 405 and 500 rows included: without the allow-origin header a
    // page from another origin could not read the error text.
    EXPECT_EQ(response.header("access-control-allow-origin"), "*");
    EXPECT_EQ(response.header("access-control-expose-headers"), "Shell-Response");
}

// The sent text has no count and the echo returns it as null, so a reply that merely copied the
// request body would not match.
const std::string k_text = R"({"text":"t"})";
const std::string k_echoed = R"({"text":"t","count":null})";

// Most header rows break one header of the valid set, so the expected text belongs to that step
// alone. The id limits are those of 32 bits: 4294967296 is one too many, while +4294967295 passes
// with its plus sign. A missing or unreadable Content-Type turns the body into bytes, so "raw"
// gives no JSON parse error but fails later, when echo looks for its text key. The name field
// becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemeRoad,
    ::testing::Values(
        SchemeCase{"Get", "GET", valid_headers(), "", 405, "only POST and OPTIONS are allowed"},
        SchemeCase{"Put", "PUT", valid_headers(), k_text, 405, "only POST and OPTIONS are allowed"},
        SchemeCase{"WebviewGone", "POST", valid_headers(), k_text, 500, "failed to acquire webview reference", "gone"},
        SchemeCase{"Valid", "POST", valid_headers(), k_text, 200, k_echoed},
        SchemeCase{"BadMediaType", "POST", with("Content-Type", "json"), k_text, 500, "unknown content type"},
        // Checked before the key: a bad type wins over a missing key.
        SchemeCase{"MediaTypeBeforeKey", "POST",
                   [] {
                       // Removing the key keeps the order of the rest, so element 0 is still
                       // Content-Type and both headers are now wrong.
                       auto h = with("Shell-Invoke-Key", std::nullopt);
                       h[0].value = "nonsense";
                       return h;
                   }(),
                   k_text, 500, "unknown content type"},
        SchemeCase{"MissingKey", "POST", with("Shell-Invoke-Key", std::nullopt), k_text, 500,
                   "missing Shell-Invoke-Key header"},
        SchemeCase{"KeyNotText", "POST", with("Shell-Invoke-Key", "caf\xC3\xA9"), k_text, 500,
                   "Shell invoke key header value must be a string"},
        SchemeCase{"MissingOrigin", "POST", with("Origin", std::nullopt), k_text, 500, "missing Origin header"},
        SchemeCase{"OriginNotText", "POST", with("Origin", "https://a\x01"), k_text, 500,
                   "Origin header value must be a string"},
        SchemeCase{"OriginNotUrl", "POST", with("Origin", "not a url"), k_text, 500,
                   "Origin header is not a valid URL"},
        SchemeCase{"MissingCallback", "POST", with("Shell-Callback", std::nullopt), k_text, 500,
                   "missing Shell-Callback header"},
        SchemeCase{"CallbackNotText", "POST", with("Shell-Callback", "1\x7F"), k_text, 500,
                   "Shell callback header value must be a string"},
        SchemeCase{"CallbackNegative", "POST", with("Shell-Callback", "-1"), k_text, 500,
                   "Shell callback header value must be a numeric string"},
        SchemeCase{"CallbackEmpty", "POST", with("Shell-Callback", ""), k_text, 500,
                   "Shell callback header value must be a numeric string"},
        SchemeCase{"CallbackTrailingLetter", "POST", with("Shell-Callback", "12a"), k_text, 500,
                   "Shell callback header value must be a numeric string"},
        SchemeCase{"CallbackTooLarge", "POST", with("Shell-Callback", "4294967296"), k_text, 500,
                   "Shell callback header value must be a numeric string"},
        SchemeCase{"CallbackWithPlus", "POST", with("Shell-Callback", "+4294967295"), k_text, 200, k_echoed},
        SchemeCase{"MissingError", "POST", with("Shell-Error", std::nullopt), k_text, 500,
                   "missing Shell-Error header"},
        SchemeCase{"ErrorNotText", "POST", with("Shell-Error", "\xFF"), k_text, 500,
                   "Shell error header value must be a string"},
        SchemeCase{"ErrorNotNumeric", "POST", with("Shell-Error", "++2"), k_text, 500,
                   "Shell error header value must be a numeric string"},
        SchemeCase{"BodyNotJson", "POST", valid_headers(), "{", 500,
                   "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of "
                   "input; expected string literal"},
        SchemeCase{"EmptyJsonBodyIsAnEmptyObject", "POST", valid_headers(), "", 200,
                   R"("invalid args `text` for command `echo`: command echo missing required key text")"},
        SchemeCase{"NoContentTypeMeansBytes", "POST", with("Content-Type", std::nullopt), "raw", 200,
                   R"("invalid args `text` for command `echo`: command echo expected a value for key text but )"
                   R"(the IPC call used a bytes payload")"},
        SchemeCase{"ContentTypeNotTextMeansBytes", "POST", with("Content-Type", "application/js\xC3\xB6n"), "raw", 200,
                   R"("invalid args `text` for command `echo`: command echo expected a value for key text but )"
                   R"(the IPC call used a bytes payload")"},
        SchemeCase{"OtherMediaType", "POST", with("Content-Type", "text/plain"), k_text, 500,
                   "content type text/plain is not implemented"},
        SchemeCase{"MediaTypeWithParameters", "POST", with("Content-Type", "application/json; charset=utf-8"), k_text,
                   500, "content type application/json; charset=utf-8 is not implemented"},
        SchemeCase{"DeeplyNestedBody", "POST", valid_headers(), std::string(200, '[') + std::string(200, ']'), 500,
                   "recursion limit exceeded"}),
    [](const auto& info) { return info.param.name; });

// The view is the "gone" one that earns a POST a 500, and no Shell headers are sent, so a
// preflight must be answered without needing either.
TEST(SchemeRoad, PreflightAnswersAnyPathWithTheThreeAccessControlHeaders) {
    BridgeHarness harness;
    SchemeRequest request{"OPTIONS", "ipc://localhost/anything/at/all", {}, {}, {}};
    SchemeResponse response;
    harness.bridge->handle_scheme_request(harness.host.view("gone"), request,
                                          [&](SchemeResponse r) { response = std::move(r); });
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
    // Compares the whole list, so an additional header, a changed order or different letter case
    // in a name fails.
    EXPECT_EQ(response.headers, (Headers{{"access-control-allow-headers", "*"},
                                         {"access-control-allow-origin", "*"},
                                         {"access-control-expose-headers", "Shell-Response"}}));
}

// Calls the parser directly, without a bridge, to see the fields that a response does not show.
TEST(SchemeRoad, ParsedRequestKeepsEveryField) {
    // The query and fragment must not reach the command: plugin%3Aa%7Cb?q=1#f becomes plugin:a|b.
    SchemeRequest request{"POST", "ipc://localhost/plugin%3Aa%7Cb?q=1#f", valid_headers(), {}, {}};
    request.headers.push_back({"X-Extra", "yes"});
    auto parsed = parse_scheme_request(request);
    // Has to stop the test here, since the lines below read the parsed value.
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(parsed->command, "plugin:a|b");
    EXPECT_EQ(parsed->callback, 1u);
    EXPECT_EQ(parsed->error, 2u);
    EXPECT_EQ(parsed->origin_url, k_remote_origin);
    EXPECT_EQ(parsed->invoke_key, k_test_key);
    // An empty body under the JSON content type becomes an empty object, not a parse error.
    // std::get would throw if the body had been kept as bytes.
    EXPECT_EQ(std::get<nlohmann::json>(parsed->body), nlohmann::json::object());
    // Sent as X-Extra and found in lower case, so lookup does not depend on the sender's spelling.
    // The null check guards the dereference that follows.
    ASSERT_NE(parsed->headers.find("x-extra"), nullptr);
    EXPECT_EQ(*parsed->headers.find("x-extra"), "yes");
}

// The host plays no part, and the query is cut off, so its %41 never shows. Bad UTF-8 becomes
// U+FFFD (EF BF BD), one for each longest valid start of a sequence: E2 82 is a proper beginning
// of a three-byte character and gives one, but ED may not be followed by A0, so ED, A0 and 80 give
// one each. An invalid escape such as %zz stays as written.
TEST(CommandPath, DecodesThePathAndReplacesBadUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"ipc://localhost/plugin%3Aupdater%7Ccheck", "plugin:updater|check"},
        {"ipc://any-host/plugin:a|b", "plugin:a|b"},
        {"ipc://localhost/a%20b?x=%41#y", "a b"},
        {"ipc://localhost/%E2%82%AC", "\xE2\x82\xAC"},
        {"ipc://localhost/x%FFy", "x\xEF\xBF\xBDy"},
        {"ipc://localhost/%E2%82", "\xEF\xBF\xBD"},                             // truncated sequence: one replacement
        {"ipc://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
        {"ipc://localhost/%zz", "%zz"},
        {"ipc://localhost", ""},
    };
    for (const auto& [url, command] : cases) EXPECT_EQ(command_from_url(url), command) << url;
}

// Accepts one optional plus and then at least one digit, with leading zeros allowed. Too large a
// number gives nullopt instead of wrapping; the twenty nines exceed 64 bits as well, so a wider
// accumulator without its own overflow check would be caught too. "-0" is refused although its
// value would fit.
TEST(Decimal, UnsignedThirtyTwoBit) {
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"0", 0u},
        {"+7", 7u},
        {"007", 7u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"-0", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(parse_u32_decimal(text), value) << text;
}

}  // namespace
}  // namespace zenak::testing
