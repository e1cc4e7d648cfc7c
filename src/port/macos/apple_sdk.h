// The Apple SDK headers the macOS sources use, in one place. On a Mac they are the SDK's own.
// The syntax check that runs on Linux (tests/macos) defines ZENAK_MACOS_SYNTAX_CHECK and
// compiles the same sources against GNUstep's Foundation and AppKit, with declarations of
// what GNUstep lacks in tests/macos/apple_sdk_gaps.h.
#pragma once

#ifdef ZENAK_MACOS_SYNTAX_CHECK
#include "apple_sdk_gaps.h"
#else
#include <CoreServices/CoreServices.h>
#include <Network/Network.h>
#include <fcntl.h>    // F_SETNOSIGPIPE
#include <libproc.h>  // proc_listallpids, proc_pidinfo, proc_pidfdinfo, proc_name
#include <mach-o/dyld.h>
#include <malloc/malloc.h>  // malloc_zone_pressure_relief
#include <stdio.h>          // renamex_np, RENAME_SWAP
#include <sys/socket.h>     // SO_NOSIGPIPE
#ifdef __OBJC__
#import <Cocoa/Cocoa.h>
#import <OSAKit/OSAKit.h>
#import <Security/Security.h>
#import <UserNotifications/UserNotifications.h>
#import <WebKit/WebKit.h>
#include <dispatch/dispatch.h>
#endif
#endif
