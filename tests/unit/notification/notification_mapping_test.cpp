// What a page's options become on the desktop: title fallback, body, sound, identity.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "notification/desktop_notification.h"
#include "notification/notification_request.h"

namespace zenak {
namespace {

constexpr const char* k_identifier = "com.oskelvarin.zenak-terminal";
constexpr const char* k_product = "Zenak Terminal";

// The cases fill this by position, so a new field in the middle would shift the later values of
// each case. The last two members have defaults, which lets a case without a sound stop after
// expected_body. std::nullopt stands for a key the page left out and differs from an empty string.
struct MappingCase {
    const char* name;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::optional<std::string> sound;
    std::optional<std::string> registered_id;
    std::string expected_summary;
    std::string expected_body;
    NotificationSound expected_sound = NotificationSound::none;
    std::string expected_sound_name = {};
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the struct's raw bytes. It therefore has to stay in the namespace of MappingCase.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class NotificationMapping : public testing::TestWithParam<MappingCase> {};

// Runs both steps in sequence: the page's options become a DesktopNotification, and that together
// with the identity becomes the request. A wrong expectation on the request can come from either
// step.
TEST_P(NotificationMapping, BecomesTheExpectedRequest) {
    const MappingCase& c = GetParam();
    NotificationOptions options;
    options.title = c.title;
    options.body = c.body;
    options.sound = c.sound;
    options.icon = "/etc/passwd";  // never handed on

    const DesktopNotification notification = make_desktop_notification(options, k_identifier, k_product);
    EXPECT_EQ(notification.identifier, k_identifier);
    // The first step carries the icon path over unchanged.
    EXPECT_EQ(notification.icon, options.icon);

    const NotificationRequest request =
        make_notification_request(notification, NotificationIdentity{k_product, c.registered_id});
    EXPECT_EQ(request.app_name, k_product);
    // The registered id passes through as it is, whether set or absent.
    EXPECT_EQ(request.registered_id, c.registered_id);
    EXPECT_EQ(request.summary, c.expected_summary);
    EXPECT_EQ(request.body, c.expected_body);
    EXPECT_EQ(request.sound, c.expected_sound);
    EXPECT_EQ(request.sound_name, c.expected_sound_name);
}

using enum NotificationSound;

// Only an absent title falls back to the product name; an empty one is kept. An absent body
// becomes "". The default sound's name is matched exactly, so its lower-case spelling gives
// `named` with that text, while an empty sound gives `none`. The lambda turns each case name into
// a test name, so names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationMapping,
    testing::Values(
        MappingCase{"TitleAndBody", "T", "B", std::nullopt, std::nullopt, "T", "B"},
        MappingCase{"BodyOnlyIsTitledWithTheProductName", std::nullopt, "B", std::nullopt, std::nullopt, k_product,
                    "B"},
        MappingCase{"NothingAtAll", std::nullopt, std::nullopt, std::nullopt, std::nullopt, k_product, ""},
        MappingCase{"EmptyTitleStaysEmpty", "", "", std::nullopt, std::nullopt, "", ""},
        MappingCase{"DefaultSoundSelectsTheDesktopDefault", "T", std::nullopt, "NSUserNotificationDefaultSoundName",
                    std::nullopt, "T", "", system_default},
        MappingCase{"OtherSoundTextIsTheSoundName", "T", std::nullopt, "default", std::nullopt, "T", "", named,
                    "default"},
        MappingCase{"DefaultSoundNameInOtherCaseIsJustAName", "T", std::nullopt, "nsusernotificationdefaultsoundname",
                    std::nullopt, "T", "", named, "nsusernotificationdefaultsoundname"},
        MappingCase{"EmptySoundIsSilent", "T", std::nullopt, "", std::nullopt, "T", "", none},
        MappingCase{"RegisteredApplicationIsNamed", "T", "B", "bell", k_identifier, "T", "B", named, "bell"}),
    [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenak
