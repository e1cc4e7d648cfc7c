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
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationMapping,
    testing::Values(
        MappingCase{"TitleAndBody", "T", "B", std::nullopt, std::nullopt, "T", "B", {}},
        MappingCase{"BodyOnlyIsTitledWithTheProductName", std::nullopt, "B", std::nullopt, std::nullopt,
                    k_product, "B", {}},
        MappingCase{"NothingAtAll", std::nullopt, std::nullopt, std::nullopt, std::nullopt, k_product, "", {}},
        MappingCase{"EmptyTitleStaysEmpty", "", "", std::nullopt, std::nullopt, "", "", {}},
        MappingCase{"DefaultSoundSelectsTheDesktopDefault", "T", std::nullopt,
                    "NSUserNotificationDefaultSoundName", std::nullopt, "T", "",
                    {{"sound-name", "message-new-instant"}}},
        MappingCase{"OtherSoundTextIsTheSoundName", "T", std::nullopt, "default", std::nullopt, "T", "",
                    {{"sound-name", "default"}}},
        MappingCase{"DefaultSoundNameInOtherCaseIsJustAName", "T", std::nullopt,
                    "nsusernotificationdefaultsoundname", std::nullopt, "T", "",
                    {{"sound-name", "nsusernotificationdefaultsoundname"}}},
        MappingCase{"EmptySoundSetsNothing", "T", std::nullopt, "", std::nullopt, "T", "", {}},
        MappingCase{"InstalledEntryIsNamed", "T", "B", "bell", k_identifier, "T", "B",
                    {{"desktop-entry", k_identifier}, {"sound-name", "bell"}}}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenak
