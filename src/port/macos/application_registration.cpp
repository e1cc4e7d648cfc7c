#include "port/application_registration.h"

#include "port/macos/apple_sdk.h"

namespace zenak::port {

// Launch Services knows an application by its bundle identifier once a bundle with it has been
// seen (installed, opened or copied where the Finder looks).
bool application_registered(const std::string& identifier) {
    if (identifier.empty()) return false;
    CFStringRef name = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(identifier.data()),
                                               static_cast<CFIndex>(identifier.size()), kCFStringEncodingUTF8, false);
    if (!name) return false;
    CFArrayRef found = LSCopyApplicationURLsForBundleIdentifier(name, nullptr);
    CFRelease(name);
    if (!found) return false;
    const bool registered = CFArrayGetCount(found) > 0;
    CFRelease(found);
    return registered;
}

}  // namespace zenak::port
