// What a backend hands to the notification server for one desktop notification. Built by the
// core, in no desktop's vocabulary, so that a backend only translates fields into calls.
#pragma once

#include <optional>
#include <string>

#include "notification/desktop_notification.h"
#include "notification/notification_identity.h"

namespace zenak {

// The sound text that asks for the desktop's default notification sound.
inline constexpr const char* k_default_sound_request = "NSUserNotificationDefaultSoundName";

enum class NotificationSound {
    // No sound was asked for: the server is told to play none, as a server may otherwise play
    // its own default sound.
    none,
    // The desktop's default notification sound.
    system_default,
    // The sound called `sound_name`, as the page wrote it.
    named,
};

struct NotificationRequest {
    std::string app_name;
    // The identifier under which the desktop knows the application (NotificationIdentity),
    // when it does.
    std::optional<std::string> registered_id;
    std::string summary;
    // Plain text: a backend whose server reads markup escapes it.
    std::string body;
    NotificationSound sound = NotificationSound::none;
    std::string sound_name;  // only for NotificationSound::named

    bool operator==(const NotificationRequest&) const = default;
};

// Never adds actions, an icon or a timeout: the notification is shown at once with the
// server's defaults.
NotificationRequest make_notification_request(const DesktopNotification& notification,
                                              const NotificationIdentity& identity);

}  // namespace zenak
