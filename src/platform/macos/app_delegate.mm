#include "platform/macos/app_delegate.h"

#include "platform/macos/mac_platform.h"

using zenak::platform::macos::MacPlatform;

@implementation ZenakAppDelegate {
    MacPlatform* _platform;  // outlives the delegate: it owns it
}

- (instancetype)initWithPlatform:(MacPlatform*)platform {
    if ((self = [super init])) _platform = platform;
    return self;
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
    // The activation policy is set already (MacPlatform): in front when launched.
    [NSApp activateIgnoringOtherApps:YES];
    _platform->became_ready();
}

- (BOOL)applicationShouldHandleReopen:(NSApplication*)sender hasVisibleWindows:(BOOL)flag {
    return _platform->reopened(flag) ? YES : NO;
}

// The system asking the application to end (log-out, the Dock's Quit): the loop ends as
// RunEnd::Terminated and the core runs its exit sequence, after which the process ends with
// status 0. AppKit is told no, so that it does not end the process before the core has done so
// itself (its own termination exits from inside this call).
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
    _platform->terminate();
    return NSTerminateCancel;
}

// The core closes the last window and ends the application itself.
- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender {
    return NO;
}

- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)app {
    return YES;
}

@end
