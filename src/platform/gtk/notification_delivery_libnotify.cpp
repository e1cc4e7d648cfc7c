#include "platform/gtk/notification_delivery_libnotify.h"

#include <libnotify/notify.h>

#include <mutex>
#include <utility>

namespace zenak {

namespace {

class LibnotifyPoster final : public NotificationPoster {
public:
    explicit LibnotifyPoster(std::string default_app_name)
        : m_default_app_name(std::move(default_app_name)) {}

    Result<void> post(const NotificationRequest& request) override {
        // libnotify keeps process-wide state (its server proxy, the list of live
        // notifications) without locks of its own, so postings from several workers take
        // turns here. The pause after posting happens outside, in the core.
        std::lock_guard lock(m_mutex);

        if (!notify_is_initted() && !notify_init(m_default_app_name.c_str())) {
            return Error("libnotify could not be initialised");
        }

        NotifyNotification* notification =
            notify_notification_new(request.summary.c_str(), request.body.c_str(), nullptr);
        notify_notification_set_app_name(notification, request.app_name.c_str());
        for (const auto& [key, value] : request.hints) {
            notify_notification_set_hint_string(notification, key.c_str(), value.c_str());
        }

        GError* error = nullptr;
        const gboolean shown = notify_notification_show(notification, &error);
        g_object_unref(notification);
        if (!shown) {
            std::string text = error != nullptr ? error->message : "the notification server did not answer";
            g_clear_error(&error);
            return Error(std::move(text));
        }
        return success();
    }

private:
    const std::string m_default_app_name;
    std::mutex m_mutex;
};

}  // namespace

std::shared_ptr<NotificationPoster> make_libnotify_poster(std::string default_app_name) {
    return std::make_shared<LibnotifyPoster>(std::move(default_app_name));
}

}  // namespace zenak
