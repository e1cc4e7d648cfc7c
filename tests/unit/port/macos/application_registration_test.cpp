#include "port/application_registration.h"

#include <gtest/gtest.h>

namespace zenak {
namespace {

// Launch Services answers for the identifier: the Finder is registered on every Mac, a made-up
// identifier and an empty one on none.
TEST(ApplicationRegistration, LaunchServicesKnowsRegisteredBundlesOnly) {
    struct Case {
        const char* identifier;
        bool registered;
    };
    const Case cases[] = {
        {"com.apple.finder", true},
        {"com.oskelvarin.no-such-application-anywhere", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(port::application_registered(c.identifier), c.registered) << c.identifier;
}

}  // namespace
}  // namespace zenak
