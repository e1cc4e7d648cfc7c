#include "notification/notification_request.h"

namespace zenak {

NotificationRequest make_notification_request(const DesktopNotification& notification,
                                              const NotificationIdentity& identity) {
    NotificationRequest request;
    request.app_name = identity.app_name;
    request.summary = notification.title;
    request.body = notification.body;
    if (identity.desktop_entry) request.hints.emplace_back("desktop-entry", *identity.desktop_entry);
    if (notification.sound && !notification.sound->empty()) {
        // Any other text names a sound as is, so "default" asks for a sound called default.
        request.hints.emplace_back("sound-name", *notification.sound == k_default_sound_request
                                                     ? std::string(k_default_sound_name)
                                                     : *notification.sound);
    }
    return request;
}

}  // namespace zenak
