// What a backend hands to the notification server for one desktop notification. Built by the
// core so that a backend only translates fields into calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notification/desktop_notification.h"
#include "notification/notification_identity.h"

namespace zenak {

// The sound text that asks for the desktop's default notification sound.
inline constexpr const char* k_default_sound_request = "NSUserNotificationDefaultSoundName";
// The freedesktop sound-theme name of the default notification sound.
inline constexpr const char* k_default_sound_name = "message-new-instant";

struct NotificationRequest {
    std::string app_name;
    std::string summary;
    std::string body;
    // String hints of the freedesktop notification protocol, in the order they are set.
    std::vector<std::pair<std::string, std::string>> hints;
    // No sound was asked for: the server is told to play none (the boolean "suppress-sound"
    // hint), as a server may otherwise play its own default sound.
    bool silent = false;

    bool operator==(const NotificationRequest&) const = default;
};

// Never adds actions, an icon or a timeout: the notification is shown at once with the
// server's defaults.
NotificationRequest make_notification_request(const DesktopNotification& notification,
                                              const NotificationIdentity& identity);

// The capability by which a freedesktop notification server says it reads the body as markup.
inline constexpr const char* k_body_markup_capability = "body-markup";

// The request as the server must receive it for the page's text to be shown as text. In the
// freedesktop protocol the summary is always plain text, while the body is markup (<b>, <i>,
// <u>, <a href>, <img>, entities) on a server whose capabilities list "body-markup": there
// the body is escaped. `server_capabilities` is empty when the server could not be asked;
// the body is then escaped too, since a literal entity is harmless and an interpreted link
// or image is not.
NotificationRequest as_shown_text(NotificationRequest request,
                                  const std::optional<std::vector<std::string>>& server_capabilities);

// Text as notification-body markup that shows exactly that text: "&", "<" and ">" become
// entities. Quotes stay: body text is element content, never an attribute value, so they
// cannot end anything, and a server that does not know &apos; would show it literally.
std::string escape_body_markup(std::string_view text);

}  // namespace zenak
