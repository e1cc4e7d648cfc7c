#include "notification/desktop_notification.h"

#include <utility>

namespace zenak {

DesktopNotification make_desktop_notification(const NotificationOptions& options, std::string identifier,
                                              const std::string& product_name) {
    DesktopNotification notification;
    notification.identifier = std::move(identifier);
    // Only an absent title falls back; a page that sends "" asked for an empty title.
    notification.title = options.title.value_or(product_name);
    notification.body = options.body.value_or(std::string());
    notification.icon = options.icon;
    notification.sound = options.sound;
    return notification;
}

}  // namespace zenak
