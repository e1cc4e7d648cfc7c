// What a backend hands to the notification server for one desktop notification. Built by the
// core so that a backend only translates fields into calls.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "notification/desktop_notification.h"
#include "notification/notification_identity.h"

namespace zenak {

// The sound text that asks for the desktop's default notification sound.
inline constexpr const char* k_default_sound_request = "NSUserNotificationDefaultSoundName";
// The freedesktop sound-theme name of the default notification sound.
inline constexpr const char* k_default_sound_name = "message-new-instant";

struct NotificationRequest {
    std::string app_name;
    std::string summary;
    std::string body;
    // String hints of the freedesktop notification protocol, in the order they are set.
    std::vector<std::pair<std::string, std::string>> hints;

    bool operator==(const NotificationRequest&) const = default;
};

// Never adds actions, an icon or a timeout: the notification is shown at once with the
// server's defaults.
NotificationRequest make_notification_request(const DesktopNotification& notification,
                                              const NotificationIdentity& identity);

}  // namespace zenak
