// Desktop notifications through libnotify: freedesktop notifications over the D-Bus session bus.
#pragma once

#include <memory>
#include <string>

#include "notification/notification_delivery.h"

namespace zenak {

// `default_app_name` is what libnotify registers once per process; each notification still
// carries its own application name from the request.
std::shared_ptr<NotificationPoster> make_libnotify_poster(std::string default_app_name);

}  // namespace zenak
