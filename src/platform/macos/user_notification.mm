// Desktop notifications with the User Notifications framework (UNUserNotificationCenter).
//
// NSUserNotificationCenter, the older centre, is deprecated since macOS 11 and its
// notifications no longer reach the Notification Centre reliably on current systems; the
// identity trick it allowed (answering another bundle identifier for the main bundle) is not
// needed: the application is a bundle whose identifier Launch Services knows
// (port::application_registered), and User Notifications always posts under the bundle the
// process runs from. A copy of the program that runs outside its bundle has no identity to
// post under: its notifications fail with a diagnostic line instead.
#include "platform/macos/user_notification.h"

#include <mutex>

#include "platform/macos/objc_ptr.h"

// Answers a click on a notification at once; the click only brings the application forward
// (the system does that itself). It has no willPresentNotification: whether a notification
// shows as a banner while the application is in front is the centre's own default.
@interface ZenakNotificationDelegate : NSObject <UNUserNotificationCenterDelegate>
@end

@implementation ZenakNotificationDelegate

- (void)userNotificationCenter:(UNUserNotificationCenter*)center
    didReceiveNotificationResponse:(UNNotificationResponse*)response
             withCompletionHandler:(void (^)(void))completionHandler {
    completionHandler();
}

@end

namespace zenak::platform::macos {

namespace {

constexpr int64_t k_answer_wait_ms = 10000;

class UserNotificationPoster final : public NotificationPoster {
public:
    Result<void> post(const NotificationRequest& request) override {
        @autoreleasepool {
            // The centre needs the identity of a bundle; without one it raises.
            if (![[NSBundle mainBundle] bundleIdentifier]) {
                return Error("not running from an application bundle: no identity to post notifications under");
            }
            UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
            std::call_once(m_delegate_once, [&] {
                m_delegate = ObjcPtr<ZenakNotificationDelegate>::adopt([[ZenakNotificationDelegate alloc] init]);
                // The centre keeps its delegate unretained; m_delegate keeps it alive.
                [center setDelegate:m_delegate.get()];
            });
            UNMutableNotificationContent* content = [[[UNMutableNotificationContent alloc] init] autorelease];
            [content setTitle:ns_string(request.summary)];
            [content setBody:ns_string(request.body)];
            switch (request.sound) {
                case NotificationSound::none: break;
                case NotificationSound::system_default: [content setSound:[UNNotificationSound defaultSound]]; break;
                case NotificationSound::named:
                    [content setSound:[UNNotificationSound soundNamed:ns_string(request.sound_name)]];
                    break;
            }
            UNNotificationRequest* notification =
                [UNNotificationRequest requestWithIdentifier:[[NSUUID UUID] UUIDString] content:content trigger:nil];

            // Asked once per system and application: the first post shows the system's
            // question and waits for the answer; later ones get the stored answer at once.
            __block NSError* failure = nil;
            __block bool allowed = false;
            dispatch_semaphore_t done = dispatch_semaphore_create(0);
            [center requestAuthorizationWithOptions:UNAuthorizationOptionAlert | UNAuthorizationOptionSound
                                  completionHandler:^(BOOL granted, NSError* error) {
                                    allowed = granted == YES;
                                    if (!allowed) {
                                        failure = [error retain];
                                        dispatch_semaphore_signal(done);
                                        return;
                                    }
                                    [center addNotificationRequest:notification
                                             withCompletionHandler:^(NSError* added) {
                                               failure = [added retain];
                                               dispatch_semaphore_signal(done);
                                             }];
                                  }];
            // The first answer waits for the user; a worker is not held longer than this for
            // it. The notification still goes out if the user allows it later (the handler
            // adds it then), and the block keeps what it captured.
            const bool answered =
                dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, k_answer_wait_ms * NSEC_PER_MSEC)) == 0;
            dispatch_release(done);
            if (!answered) return Error("the notification centre did not answer in time");
            if (!allowed && !failure) return Error("the user does not allow notifications for this application");
            if (failure) {
                std::string text = std_string([failure localizedDescription]);
                [failure release];
                return Error("the notification centre refused the notification: " + text);
            }
            return success();
        }
    }

private:
    std::once_flag m_delegate_once;
    ObjcPtr<ZenakNotificationDelegate> m_delegate;
};

}  // namespace

std::shared_ptr<NotificationPoster> make_user_notification_poster() {
    return std::make_shared<UserNotificationPoster>();
}

}  // namespace zenak::platform::macos
