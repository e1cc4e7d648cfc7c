#include "port/application_registration.h"

namespace zenak::port {

// NOT YET IMPLEMENTED: the macOS backend's own task. Launch Services knows an application by
// its bundle identifier (LSCopyApplicationURLsForBundleIdentifier lists where it is
// installed); until that lookup is written the notifications carry the product name alone.
bool application_registered(const std::string&) { return false; }

}  // namespace zenak::port
