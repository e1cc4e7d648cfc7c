/*
 * Builds the notification field by field from the request, passing the body through the escaper
 * below unless the server's capability list rules markup out.
 */
#include "platform/gtk/freedesktop_notification.h"

#include <algorithm>

namespace zenak::platform::gtk {

FreedesktopNotification freedesktop_notification(const NotificationRequest& request,
                                                 const std::optional<std::vector<std::string>>& server_capabilities) {
    FreedesktopNotification out;
    out.app_name = request.app_name;
    out.summary = request.summary;
    // The emptiness test must come first, since the search dereferences the optional. A list that
    // is present but empty finds nothing, so the body goes out unescaped.
    const bool markup = !server_capabilities || std::find(server_capabilities->begin(), server_capabilities->end(),
                                                          k_body_markup_capability) != server_capabilities->end();
    out.body = markup ? escape_body_markup(request.body) : request.body;
    // The registered identifier is the desktop entry's id (application_registered).
    if (request.registered_id) out.hints.emplace_back("desktop-entry", *request.registered_id);
    // Hint order is fixed here: a sound name follows any desktop entry. Silence sets only the flag
    // and adds no hint.
    switch (request.sound) {
        case NotificationSound::none: out.suppress_sound = true; break;
        case NotificationSound::system_default: out.hints.emplace_back("sound-name", k_default_sound_name); break;
        case NotificationSound::named: out.hints.emplace_back("sound-name", request.sound_name); break;
    }
    return out;
}

std::string escape_body_markup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the "&" of an entity just written is not escaped again: "a<b"
    // gives "a&lt;b", while a literal "&lt;" gives "&amp;lt;". Going byte by byte keeps UTF-8
    // intact, as its multi-byte sequences contain no ASCII bytes.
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

}  // namespace zenak::platform::gtk
