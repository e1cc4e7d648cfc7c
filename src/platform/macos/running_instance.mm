#include "platform/macos/running_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/macos/instance_lock.h"
#include "platform/macos/objc_ptr.h"
#include "support/system_error.h"

namespace zenak::platform::macos {

Result<std::filesystem::path> instance_lock_file(const std::string& identifier) {
    // The identifier is compiled in; still, it names a folder, so it must be one name.
    if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos ||
        identifier.find('\0') != std::string::npos) {
        return Error("`" + identifier + "` cannot name a folder");
    }
    @autoreleasepool {
        NSArray* found = NSSearchPathForDirectoriesInDomains(NSApplicationSupportDirectory, NSUserDomainMask, YES);
        if ([found count] == 0) return Error("the user has no Application Support folder");
        const std::filesystem::path folder =
            std::filesystem::path(std_string(static_cast<NSString*>([found objectAtIndex:0]))) / identifier;
        std::error_code error;
        std::filesystem::create_directories(folder.parent_path(), error);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return system_error(folder.string(), errno);
        return folder / "instance.lock";
    }
}

Result<void> hand_over_to_running_instance(const std::filesystem::path& lock_file) {
    @autoreleasepool {
        const std::optional<pid_t> holder = instance_lock_holder(lock_file);
        NSRunningApplication* running = holder && *holder != getpid()
                                            ? [NSRunningApplication runningApplicationWithProcessIdentifier:*holder]
                                            : nil;
        if (!running) return Error("the running instance cannot be found");
        NSURL* bundle = [running bundleURL];
        if (!bundle) {
            [running activateWithOptions:NSApplicationActivateAllWindows];
            return success();
        }
        // Opening a bundle that runs already activates it and sends it the reopen event.
        NSWorkspaceOpenConfiguration* configuration = [NSWorkspaceOpenConfiguration configuration];
        [configuration setActivates:YES];
        dispatch_semaphore_t done = dispatch_semaphore_create(0);
        __block NSError* failure = nil;
        [[NSWorkspace sharedWorkspace] openApplicationAtURL:bundle
                                              configuration:configuration
                                          completionHandler:^(NSRunningApplication* app, NSError* error) {
                                            failure = [error retain];
                                            dispatch_semaphore_signal(done);
                                          }];
        // Launch Services answers at once for a running application; a stuck one is not waited
        // for beyond a few seconds, this launch ends either way (the block keeps what it
        // captured).
        const bool answered =
            dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, 5000 * NSEC_PER_MSEC)) == 0;
        dispatch_release(done);
        if (!answered) return Error("Launch Services did not answer");
        if (failure) {
            std::string text = std_string([failure localizedDescription]);
            [failure release];
            return Error("Launch Services: " + text);
        }
        return success();
    }
}

}  // namespace zenak::platform::macos
