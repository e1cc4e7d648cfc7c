#include "platform/macos/app_delegate.h"

#include "platform/macos/browser_window.h"
#include "platform/macos/mac_platform.h"

using zenak::platform::macos::MacPlatform;

@implementation ZenakAppDelegate {
    MacPlatform* _platform;  // outlives the delegate: it owns it
}

- (instancetype)initWithPlatform:(MacPlatform*)platform {
    if ((self = [super init])) _platform = platform;
    return self;
}

// The system asks a running application to end with the quit Apple event: the Dock's and the
// application switcher's Quit, log-out, restart and shut-down. AppKit's own handler would ask
// -applicationShouldTerminate: and, on yes, end the process from inside that call, before the
// core's exit sequence has run; answering no there cancels a log-out. This handler ends the
// loop instead (RunEnd::Terminated) and answers the event without an error, so the system
// sees the process end by itself once the core's clean-up is done (status 0). Installed here:
// AppKit puts its own handlers in place before this point, and a handler set later wins.
- (void)applicationWillFinishLaunching:(NSNotification*)notification {
    [[NSAppleEventManager sharedAppleEventManager] setEventHandler:self
                                                       andSelector:@selector(handleQuitEvent:withReplyEvent:)
                                                     forEventClass:kCoreEventClass
                                                        andEventID:kAEQuitApplication];
}

- (void)handleQuitEvent:(NSAppleEventDescriptor*)event withReplyEvent:(NSAppleEventDescriptor*)reply {
    _platform->terminate();
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
    // The activation policy is set already (MacPlatform): in front when launched.
    zenak::platform::macos::activate_application();
    _platform->became_ready();
}

- (BOOL)applicationShouldHandleReopen:(NSApplication*)sender hasVisibleWindows:(BOOL)flag {
    return _platform->reopened(flag) ? YES : NO;
}

// Only -[NSApplication terminate:] called inside this process comes here (the system's requests
// come as the quit event above, and the Quit item ends the loop itself): the loop ends as
// RunEnd::Terminated and AppKit is told no, so that it does not end the process before the
// core's exit sequence has run (its own termination exits from inside that call).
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
