// The command group "notification": notify, request_permission and is_permission_granted, and
// the page's Notification shim. Every other notification command name reaches the group and
// is answered by routing as not found.
#pragma once

#include <memory>
#include <string>

#include "bridge/command_group.h"
#include "notification/notification_delivery.h"

namespace zenak {

struct NotificationGroupSettings {
    std::string identifier;    // the configured application identifier
    std::string product_name;  // the title of a notification the page sent without one
};

// `delivery` is shared with the tasks of notify calls and lives as long as the last of them.
std::shared_ptr<const CommandGroup> make_notification_group(NotificationGroupSettings settings,
                                                            std::shared_ptr<NotificationDelivery> delivery);

// The shim's source as placed into pages (before wrapping).
std::string notification_page_script();

}  // namespace zenak
