// Under which application identity desktop notifications appear. When the desktop knows the
// application under the configured identifier, the notification server can show the
// application's name and icon; otherwise the notifications carry the product name alone.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zenak {

struct NotificationIdentity {
    std::string app_name;
    // The configured identifier, when the desktop has the application registered under it.
    std::optional<std::string> registered_id;

    bool operator==(const NotificationIdentity&) const = default;
};

// Whether the desktop has the application registered under an identifier
// (port::application_registered, or a stand-in in tests).
using RegistrationLookup = std::function<bool(const std::string& identifier)>;

NotificationIdentity choose_notification_identity(const std::string& identifier, const std::string& product_name,
                                                  const RegistrationLookup& registered);

}  // namespace zenak
