// Delivery of desktop notifications: fire and forget. The core decides what is shown and under
// which identity; a backend's NotificationPoster only talks to the notification server.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "notification/desktop_notification.h"
#include "notification/notification_identity.h"
#include "notification/notification_request.h"
#include "port/application_registration.h"
#include "support/result.h"

namespace zenak {

// The platform hook. post() shows one notification at once and returns when the server has
// answered or failed. Called on a worker thread, never the main thread, possibly from several
// workers at a time; it must not throw. The error text is for the diagnostic line only.
class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;
    virtual Result<void> post(const NotificationRequest& request) = 0;
};

// Runs a task on a worker thread of the asynchronous runtime and returns at once.
using TaskSpawner = std::function<void(std::function<void()>)>;

class NotificationDelivery {
public:
    // `pause` is how long a posting task keeps its worker after handing over the
    // notification; the desktop notification centre expects 0.1 s.
    NotificationDelivery(std::string product_name, std::shared_ptr<NotificationPoster> poster, TaskSpawner spawn,
                         RegistrationLookup registered = port::application_registered,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(100));

    // Makes the identity choice on the first call, then starts posting on its own task and
    // returns. Reports nothing: a failure becomes one diagnostic line on standard error.
    // Safe to call from any thread; concurrent first calls wait for the one that chooses.
    void deliver(const DesktopNotification& notification);

private:
    const NotificationIdentity& identity_for(const std::string& identifier);

    const std::string m_product_name;
    const std::shared_ptr<NotificationPoster> m_poster;
    const TaskSpawner m_spawn;
    const RegistrationLookup m_registered;
    const std::chrono::milliseconds m_pause;

    // Written once under m_identity_once, read-only afterwards.
    std::once_flag m_identity_once;
    std::optional<NotificationIdentity> m_identity;
};

}  // namespace zenak
