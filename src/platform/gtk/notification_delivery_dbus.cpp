#include "platform/gtk/notification_delivery_dbus.h"

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/freedesktop_notification.h"

namespace zenak {

namespace {

constexpr const char* k_server_name = "org.freedesktop.Notifications";
constexpr const char* k_server_path = "/org/freedesktop/Notifications";
constexpr const char* k_server_interface = "org.freedesktop.Notifications";
// Tells the server to use its own display time.
constexpr gint32 k_server_default_timeout = -1;

Error take_error(GError* error) {
    std::string text = error->message;
    g_error_free(error);
    return Error(std::move(text));
}

bool valid_utf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The server's capabilities, or nothing when it does not answer GetCapabilities.
std::optional<std::vector<std::string>> server_capabilities(GDBusConnection* bus) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, k_server_name, k_server_path, k_server_interface, "GetCapabilities", nullptr,
                                    G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    std::vector<std::string> capabilities;
    GVariantIter* iter = nullptr;
    const gchar* capability = nullptr;
    g_variant_get(reply, "(as)", &iter);
    while (g_variant_iter_next(iter, "&s", &capability)) capabilities.emplace_back(capability);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return capabilities;
}

class DbusNotificationPoster final : public NotificationPoster {
public:
    Result<void> post(const NotificationRequest& page_request) override {
        // D-Bus strings must be UTF-8; a GVariant refuses anything else. The translation only
        // adds ASCII, so the page's text is what must be checked.
        if (!valid_utf8(page_request.app_name) || !valid_utf8(page_request.summary) || !valid_utf8(page_request.body) ||
            !valid_utf8(page_request.registered_id.value_or("")) || !valid_utf8(page_request.sound_name)) {
            return Error("the notification's text is not valid UTF-8");
        }

        // The session bus connection is process-wide and safe to use from any thread; the first
        // successful call opens it, a failed one is tried again next time.
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) return take_error(error);
        // Asked for every notification: the server on the bus may have been replaced since.
        const platform::gtk::FreedesktopNotification request =
            platform::gtk::freedesktop_notification(page_request, server_capabilities(bus));

        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [key, value] : request.hints) {
            g_variant_builder_add(&hints, "{sv}", key.c_str(), g_variant_new_string(value.c_str()));
        }
        if (request.suppress_sound)
            g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
        const gchar* const no_actions[] = {nullptr};
        GVariant* arguments =
            g_variant_new("(susss^asa{sv}i)", request.app_name.c_str(), 0u, "", request.summary.c_str(),
                          request.body.c_str(), no_actions, &hints, k_server_default_timeout);
        GVariant* reply =
            g_dbus_connection_call_sync(bus, k_server_name, k_server_path, k_server_interface, "Notify", arguments,
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        g_object_unref(bus);
        if (reply == nullptr) return take_error(error);
        g_variant_unref(reply);
        return success();
    }
};

}  // namespace

std::shared_ptr<NotificationPoster> make_dbus_notification_poster() {
    return std::make_shared<DbusNotificationPoster>();
}

}  // namespace zenak
