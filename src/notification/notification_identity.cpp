/*
 * Starts from the product name alone and adds the identifier when the registration lookup, asked
 * once per choice, confirms it.
 */
#include "notification/notification_identity.h"

namespace zenak {

NotificationIdentity choose_notification_identity(const std::string& identifier, const std::string& product_name,
                                                  const RegistrationLookup& registered) {
    NotificationIdentity identity{product_name, std::nullopt};
    if (registered(identifier)) identity.registered_id = identifier;
    return identity;
}

}  // namespace zenak
