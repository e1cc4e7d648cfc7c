// The application delegate: what AppKit asks the application, answered for the core.
#pragma once

#include "port/macos/apple_sdk.h"

namespace zenak::platform::macos {
class MacPlatform;
}

@interface ZenakAppDelegate : NSObject <NSApplicationDelegate>
- (instancetype)initWithPlatform:(zenak::platform::macos::MacPlatform*)platform;
@end
