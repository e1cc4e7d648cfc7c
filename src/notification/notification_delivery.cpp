/*
 * Turns one notification into a posting task that stands on its own: the identity is settled on
 * the caller's thread, the request is built with it, and the spawned task posts the request. The
 * task captures the request, the pause and a share of the poster but nothing of the delivery
 * object, so it may outlive that object.
 */
#include "notification/notification_delivery.h"

#include <cstdio>
#include <thread>
#include <utility>

namespace zenak {

NotificationDelivery::NotificationDelivery(std::string product_name, std::shared_ptr<NotificationPoster> poster,
                                           TaskSpawner spawn, RegistrationLookup registered,
                                           std::chrono::milliseconds pause)
    : m_product_name(std::move(product_name)),
      m_poster(std::move(poster)),
      m_spawn(std::move(spawn)),
      m_registered(std::move(registered)),
      m_pause(pause) {}

const NotificationIdentity& NotificationDelivery::identity_for(const std::string& identifier) {
    // Chosen once per delivery object, from the first notification's identifier; later calls
    // keep that choice whatever they carry, even if the application is registered meanwhile.
    std::call_once(m_identity_once,
                   [&] { m_identity = choose_notification_identity(identifier, m_product_name, m_registered); });
    return *m_identity;
}

void NotificationDelivery::deliver(const DesktopNotification& notification) {
    NotificationRequest request = make_notification_request(notification, identity_for(notification.identifier));
    m_spawn([poster = m_poster, pause = m_pause, request = std::move(request)] {
        const Result<void> posted = poster->post(request);
        if (!posted) { std::fprintf(stderr, "notification: not shown: %s\n", posted.error().text().c_str()); }
        // Reached after a failed post as well: a task holds its worker for the post plus the
        // pause, 100 ms by default.
        std::this_thread::sleep_for(pause);
    });
}

}  // namespace zenak
