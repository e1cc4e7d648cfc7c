// What a page's options become on the desktop: title fallback, body, sound hint, identity.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "notification/desktop_notification.h"
#include "notification/notification_request.h"

namespace zenak {
namespace {

using Hints = std::vector<std::pair<std::string, std::string>>;
constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";
constexpr const char* k_product = "Zenak Terminal";

struct MappingCase {
    const char* name;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<std::string> sound;
    std::optional<std::string> desktop_entry;
    std::string expected_summary;
    std::string expected_body;
    Hints expected_hints;
    bool expected_silent = false;
};

void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class NotificationMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(NotificationMapping, BecomesTheExpectedRequest) {
    const MappingCase& c = GetParam();
    NotificationOptions options;
    options.title = c.title;
    options.body = c.body;
    options.sound = c.sound;
    options.icon = "/etc/passwd";  // never handed on

    const DesktopNotification notification = make_desktop_notification(options, k_identifier, k_product);
    EXPECT_EQ(notification.identifier, k_identifier);
    EXPECT_EQ(notification.icon, options.icon);

    const NotificationRequest request =
        make_notification_request(notification, NotificationIdentity{k_product, c.desktop_entry});
    EXPECT_EQ(request.app_name, k_product);
    EXPECT_EQ(request.summary, c.expected_summary);
    EXPECT_EQ(request.body, c.expected_body);
    EXPECT_EQ(request.hints, c.expected_hints);
    EXPECT_EQ(request.silent, c.expected_silent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationMapping,
    testing::Values(
        MappingCase{"TitleAndBody", "T", "B", std::nullopt, std::nullopt, "T", "B", {}, true},
        MappingCase{"BodyOnlyIsTitledWithTheProductName", std::nullopt, "B", std::nullopt, std::nullopt,
                    k_product, "B", {}, true},
        MappingCase{"NothingAtAll", std::nullopt, std::nullopt, std::nullopt, std::nullopt, k_product, "", {}, true},
        MappingCase{"EmptyTitleStaysEmpty", "", "", std::nullopt, std::nullopt, "", "", {}, true},
        MappingCase{"DefaultSoundSelectsTheDesktopDefault", "T", std::nullopt,
                    "NSUserNotificationDefaultSoundName", std::nullopt, "T", "",
                    {{"sound-name", "message-new-instant"}}},
        MappingCase{"OtherSoundTextIsTheSoundName", "T", std::nullopt, "default", std::nullopt, "T", "",
                    {{"sound-name", "default"}}},
        MappingCase{"DefaultSoundNameInOtherCaseIsJustAName", "T", std::nullopt,
                    "nsusernotificationdefaultsoundname", std::nullopt, "T", "",
                    {{"sound-name", "nsusernotificationdefaultsoundname"}}},
        MappingCase{"EmptySoundIsSilent", "T", std::nullopt, "", std::nullopt, "T", "", {}, true},
        MappingCase{"InstalledEntryIsNamed", "T", "B", "bell", k_identifier, "T", "B",
                    {{"desktop-entry", k_identifier}, {"sound-name", "bell"}}}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenak

namespace zenak {
namespace {

TEST(NotificationText, EscapingShowsTheTextItself) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"a & b", "a &amp; b"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"<a href=\"x\">l</a> <img src=\"y\"/>", "&lt;a href=\"x\"&gt;l&lt;/a&gt; &lt;img src=\"y\"/&gt;"},
        {"&amp; &#60; &lt;", "&amp;amp; &amp;#60; &amp;lt;"},
        {"say \"hi\" and 'bye'", "say \"hi\" and 'bye'"},
        {"5 > 3 < 4", "5 &gt; 3 &lt; 4"},
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(escape_body_markup(text), expected) << text;
}

TEST(NotificationText, OnlyTheBodyAndOnlyForMarkupServersIsEscaped) {
    NotificationRequest page;
    page.app_name = "A & <B>";
    page.summary = "<i>Title</i> & \"q\"";
    page.body = "<b>bold</b> <a href=\"x\">l</a> <img src=\"y\"/> & more";
    page.hints = {{"sound-name", "a&b"}};
    const std::string escaped = "&lt;b&gt;bold&lt;/b&gt; &lt;a href=\"x\"&gt;l&lt;/a&gt; &lt;img src=\"y\"/&gt; &amp; more";
    using Capabilities = std::optional<std::vector<std::string>>;
    const std::pair<Capabilities, std::string> cases[] = {
        {std::vector<std::string>{"actions", "body", "body-markup"}, escaped},
        {std::vector<std::string>{"body-markup"}, escaped},
        {std::vector<std::string>{"actions", "body", "body-hyperlinks", "body-images"}, page.body},
        {std::vector<std::string>{}, page.body},
        {std::nullopt, escaped},  // the server did not say
    };
    for (const auto& [capabilities, body] : cases) {
        const NotificationRequest sent = as_shown_text(page, capabilities);
        EXPECT_EQ(sent.body, body) << (capabilities ? capabilities->size() : 99);
        EXPECT_EQ(sent.summary, page.summary) << "the summary is plain text in the protocol";
        EXPECT_EQ(sent.app_name, page.app_name);
        EXPECT_EQ(sent.hints, page.hints);
    }
}

}  // namespace
}  // namespace zenak
