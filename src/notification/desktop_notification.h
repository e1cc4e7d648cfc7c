// The notification that one `notify` call asks the desktop to show: the four options the
// desktop uses, with the title fallback already applied.
#pragma once

#include <optional>
#include <string>

#include "notification/notification_options.h"

namespace zenak {

struct DesktopNotification {
    // The configured application identifier; only the identity choice reads it.
    std::string identifier;
    // The page's title, or the product name when the page sent none. May be empty.
    std::string title;
    // Empty when the page sent none.
    std::string body;
    // Carried, never shown: a page-chosen icon path or URL is not handed to the desktop.
    std::optional<std::string> icon;
    // Absent means no sound is set.
    std::optional<std::string> sound;

    bool operator==(const DesktopNotification&) const = default;
};

DesktopNotification make_desktop_notification(const NotificationOptions& options, std::string identifier,
                                              const std::string& product_name);

}  // namespace zenak
