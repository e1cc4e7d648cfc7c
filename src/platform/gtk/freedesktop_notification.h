// A notification request as a freedesktop notification server takes it (the Notify call of
// org.freedesktop.Notifications): the GTK backend's translation of the core's request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notification/notification_request.h"

namespace zenak::platform::gtk {

// The freedesktop sound-theme name of the default notification sound.
inline constexpr const char* k_default_sound_name = "message-new-instant";

// The capability by which a server says it reads the body as markup.
inline constexpr const char* k_body_markup_capability = "body-markup";

struct FreedesktopNotification {
    std::string app_name;
    std::string summary;
    std::string body;
    // String hints, in the order they are set: "desktop-entry" names the registered
    // application (its desktop entry's id), "sound-name" the sound.
    std::vector<std::pair<std::string, std::string>> hints;
    // The boolean "suppress-sound" hint: no sound was asked for.
    bool suppress_sound = false;

    bool operator==(const FreedesktopNotification&) const = default;
};

// The request as the server must receive it for the page's text to be shown as text. In the
// protocol the summary is always plain text, while the body is markup (<b>, <i>, <u>,
// <a href>, <img>, entities) on a server whose capabilities list "body-markup": there the body
// is escaped. `server_capabilities` is empty when the server could not be asked; the body is
// then escaped too, since a literal entity is harmless and an interpreted link or image is not.
FreedesktopNotification freedesktop_notification(const NotificationRequest& request,
                                                 const std::optional<std::vector<std::string>>& server_capabilities);

// Text as notification-body markup that shows exactly that text: "&", "<" and ">" become
// entities. Quotes stay: body text is element content, never an attribute value, so they
// cannot end anything, and a server that does not know &apos; would show it literally.
std::string escape_body_markup(std::string_view text);

}  // namespace zenak::platform::gtk
