#include "notification/notification_request.h"

namespace zenak {

NotificationRequest make_notification_request(const DesktopNotification& notification,
                                              const NotificationIdentity& identity) {
    NotificationRequest request;
    request.app_name = identity.app_name;
    request.registered_id = identity.registered_id;
    request.summary = notification.title;
    request.body = notification.body;
    if (!notification.sound || notification.sound->empty()) {
        request.sound = NotificationSound::none;
    } else if (*notification.sound == k_default_sound_request) {
        request.sound = NotificationSound::system_default;
    } else {
        // Any other text names a sound as is, so "default" asks for a sound called default.
        request.sound = NotificationSound::named;
        request.sound_name = *notification.sound;
    }
    return request;
}

}  // namespace zenak
