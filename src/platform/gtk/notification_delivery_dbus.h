// Desktop notifications as freedesktop Notify calls on the D-Bus session bus.
#pragma once

#include <memory>

#include "notification/notification_delivery.h"

namespace zenak {

// Each post is one GetCapabilities call, then one Notify call with exactly the request's
// freedesktop translation (port::freedesktop_notification): application name, summary, hints,
// and the body escaped where the server reads it as markup. The call is made here rather than through a notification
// library because such a library adds a desktop-entry hint of its own (the GApplication's id) to every notification,
// which would name an entry that may not be installed.
std::shared_ptr<NotificationPoster> make_dbus_notification_poster();

}  // namespace zenak
