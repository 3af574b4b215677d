// Desktop notifications on macOS through UNUserNotificationCenter. macOS asks the user for
// permission once, the first time Zelk has something to say, and remembers the answer.

#include "zelk/platform/appkit/platform_appkit.hpp"

#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

// While the dashboard is in front Zelk is the active application, and macOS would keep the
// notification to the Notification Centre: show it as a banner all the same.
@interface ZelkNotificationDelegate : NSObject <UNUserNotificationCenterDelegate>
@end

@implementation ZelkNotificationDelegate
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler {
    completionHandler(UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionList);
}
@end

namespace zelk::platform::appkit {

namespace {

NSString* text(const std::string& utf8) {
    return [[NSString alloc] initWithBytes:utf8.data()
                                    length:utf8.size()
                                  encoding:NSUTF8StringEncoding]
               ?: @"";
}

} // namespace

Result<void> AppKitPlatform::notify(const Notification& notification) {
    // The notification centre raises an exception in a process that is not an app bundle.
    if (NSBundle.mainBundle.bundleIdentifier == nil) {
        return Error{"no desktop notifications: Zelk runs outside Zelk.app"};
    }
    static ZelkNotificationDelegate* delegate = [[ZelkNotificationDelegate alloc] init];
    UNUserNotificationCenter* center = UNUserNotificationCenter.currentNotificationCenter;
    center.delegate = delegate;

    UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
    content.title = text(notification.title);
    content.body = text(notification.body);
    NSString* identifier =
        notification.tag.empty() ? NSUUID.UUID.UUIDString : text(notification.tag);
    UNNotificationRequest* request = [UNNotificationRequest requestWithIdentifier:identifier
                                                                          content:content
                                                                          trigger:nil];
    [center requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                          completionHandler:^(BOOL granted, NSError* error) {
                              if (!granted) {
                                  NSLog(@"zelk: notifications are not allowed%@%@",
                                        error != nil ? @": " : @"",
                                        error != nil ? error.localizedDescription : @"");
                                  return;
                              }
                              [center addNotificationRequest:request
                                       withCompletionHandler:^(NSError* failed) {
                                           if (failed != nil) {
                                               NSLog(@"zelk: the notification failed: %@",
                                                     failed.localizedDescription);
                                           }
                                       }];
                          }];
    return {};
}

} // namespace zelk::platform::appkit
