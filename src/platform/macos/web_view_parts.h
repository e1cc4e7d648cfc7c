// The Objective-C objects around one BrowserWindow. Each holds a plain pointer to its
// BrowserWindow, which detaches it (sets the pointer to null) before it goes; a callback that
// arrives afterwards still answers WebKit or AppKit, with the answer for a window that is gone.
#pragma once

#include "platform/macos/browser_window.h"
#include "port/macos/apple_sdk.h"

// What the delegates share: the plain pointer to their BrowserWindow, null once detached.
@interface ZenakWindowPart : NSObject {
@protected
    zenak::platform::macos::BrowserWindow* _owner;
}
- (instancetype)initWithOwner:(zenak::platform::macos::BrowserWindow*)owner;
- (void)detach;
@end

// The window's delegate: close requests and window events.
@interface ZenakWindowDelegate : ZenakWindowPart <NSWindowDelegate>
@end

// The web view itself: the first click, the extra mouse buttons and drags are the shell's
// (web_view_input.mm).
@interface ZenakWebView : WKWebView
- (void)setOwner:(zenak::platform::macos::BrowserWindow*)owner;
@end

// Navigation, UI and download delegate and the page's message handler (web_view_delegates.mm).
@interface ZenakWebViewDelegate
    : ZenakWindowPart <WKNavigationDelegate, WKUIDelegate, WKDownloadDelegate, WKScriptMessageHandler>
@end

// One custom scheme of one web view (scheme_handler.mm).
@interface ZenakSchemeHandler : NSObject <WKURLSchemeHandler>
- (instancetype)initWithPlatform:(zenak::platform::macos::MacPlatform*)platform
                         handler:(const zenak::platform::SchemeHandler&)handler;
@end

namespace zenak::platform::macos {

// The authority of a PEM text (its first certificate, a SecCertificateRef), or nil when it
// holds none that the system can read.
ObjcPtr<NSObject> certificate_from_pem(const std::string& pem);

// Whether `trust` evaluates as trusted with `authority` as an anchor besides the system's.
bool trusted_with_extra_anchor(SecTrustRef trust, NSObject* authority);

}  // namespace zenak::platform::macos
