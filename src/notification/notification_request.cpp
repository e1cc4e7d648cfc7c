#include "notification/notification_request.h"

#include <algorithm>

namespace zenak {

NotificationRequest make_notification_request(const DesktopNotification& notification,
                                              const NotificationIdentity& identity) {
    NotificationRequest request;
    request.app_name = identity.app_name;
    request.summary = notification.title;
    request.body = notification.body;
    if (identity.desktop_entry) request.hints.emplace_back("desktop-entry", *identity.desktop_entry);
    if (notification.sound && !notification.sound->empty()) {
        // Any other text names a sound as is, so "default" asks for a sound called default.
        request.hints.emplace_back("sound-name", *notification.sound == k_default_sound_request
                                                     ? std::string(k_default_sound_name)
                                                     : *notification.sound);
    } else {
        request.silent = true;
    }
    return request;
}

NotificationRequest as_shown_text(NotificationRequest request,
                                  const std::optional<std::vector<std::string>>& server_capabilities) {
    const bool markup = !server_capabilities ||
                        std::find(server_capabilities->begin(), server_capabilities->end(),
                                  k_body_markup_capability) != server_capabilities->end();
    if (markup) request.body = escape_body_markup(request.body);
    return request;
}

std::string escape_body_markup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace zenak
