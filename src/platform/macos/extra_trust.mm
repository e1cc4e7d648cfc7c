// The extra certificate authority that vouches for the pages of one host (WebViewSettings::
// extra_trust): read from PEM, and used as an anchor besides the system's.
#include <string>

#include "platform/macos/web_view_parts.h"

namespace zenak::platform::macos {

ObjcPtr<NSObject> certificate_from_pem(const std::string& pem) {
    static const std::string begin = "-----BEGIN CERTIFICATE-----";
    static const std::string end = "-----END CERTIFICATE-----";
    const auto first = pem.find(begin);
    if (first == std::string::npos) return {};
    const auto body = first + begin.size();
    const auto last = pem.find(end, body);
    if (last == std::string::npos) return {};
    NSData* der =
        [[[NSData alloc] initWithBase64EncodedString:ns_string(pem.substr(body, last - body))
                                             options:NSDataBase64DecodingIgnoreUnknownCharacters] autorelease];
    if (!der || [der length] == 0) return {};
    SecCertificateRef certificate = SecCertificateCreateWithData(nullptr, (__bridge CFDataRef)der);
    // A Core Foundation object is an Objective-C object too: the ObjcPtr takes over the
    // reference that Create gave.
    return ObjcPtr<NSObject>::adopt((__bridge NSObject*)certificate);
}

bool trusted_with_extra_anchor(SecTrustRef trust, NSObject* authority) {
    if (!trust || !authority) return false;
    NSArray* anchors = @[ authority ];
    if (SecTrustSetAnchorCertificates(trust, (__bridge CFArrayRef)anchors) != errSecSuccess) return false;
    // The system's anchors still count: the extra one is added, not put in their place.
    if (SecTrustSetAnchorCertificatesOnly(trust, false) != errSecSuccess) return false;
    return SecTrustEvaluateWithError(trust, nullptr);
}

}  // namespace zenak::platform::macos
