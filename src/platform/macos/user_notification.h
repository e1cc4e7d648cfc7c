// Desktop notifications through the system's notification centre.
#pragma once

#include <memory>

#include "notification/notification_delivery.h"

namespace zenak::platform::macos {

std::shared_ptr<NotificationPoster> make_user_notification_poster();

}  // namespace zenak::platform::macos
