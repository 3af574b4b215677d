#include "zelk/platform/appkit/platform_appkit.hpp"

#include "objects_appkit.hpp"

#import <CoreServices/CoreServices.h>
#include <algorithm>
#include <dispatch/dispatch.h>
#include <pthread.h>
#include <system_error>
#include <thread>

using zelk::platform::appkit::AppKitState;
using zelk::platform::appkit::QuitAnswer;
using zelk::platform::appkit::QuitSource;

namespace {

// Who asks Zelk to quit: the Apple event being handled names the reason when the session ends.
QuitSource currentQuitSource() {
    NSAppleEventDescriptor* event = [NSAppleEventManager sharedAppleEventManager].currentAppleEvent;
    if (event == nil || event.eventClass != kCoreEventClass ||
        event.eventID != kAEQuitApplication) {
        return QuitSource::Application;
    }
    switch ([event attributeDescriptorForKeyword:kAEQuitReason].enumCodeValue) {
    case kAELogOut:
    case kAEReallyLogOut:
    case kAEShowRestartDialog:
    case kAEShowShutdownDialog:
    case kAERestart:
    case kAEShutDown:
        return QuitSource::SessionEnding;
    default:
        return QuitSource::AppleEvent;
    }
}

} // namespace

@interface ZelkApplicationDelegate : NSObject <NSApplicationDelegate>
- (instancetype)initWithState:(AppKitState*)state;
@end

@implementation ZelkApplicationDelegate {
    AppKitState* state_;
}

- (instancetype)initWithState:(AppKitState*)state {
    if ((self = [super init])) {
        state_ = state;
    }
    return self;
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
    switch (state_->quitRequests.answer(currentQuitSource(), state_->running,
                                        static_cast<bool>(state_->sessionEndHandler))) {
    case QuitAnswer::EndRun:
        // `run` returns and main() shuts down in order.
        state_->exitCode = 0;
        state_->stopLoop();
        return NSTerminateCancel;
    case QuitAnswer::EndSession: {
        // Cancelling would cancel the logout: the handler runs off the main thread (which
        // keeps serving dispatched work meanwhile), then AppKit ends the process.
        std::thread([handler = state_->sessionEndHandler] {
            handler();
            dispatch_async(dispatch_get_main_queue(), ^{
              [NSApp replyToApplicationShouldTerminate:YES];
            });
        }).detach();
        return NSTerminateLater;
    }
    case QuitAnswer::Now:
        break;
    }
    return NSTerminateNow;
}

- (BOOL)applicationShouldHandleReopen:(NSApplication*)sender hasVisibleWindows:(BOOL)flag {
    return NO; // being opened again changes nothing
}

- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)app {
    return YES;
}

@end

namespace zelk::platform::appkit {

namespace {

constexpr CGFloat kFallbackIconPixels = 44; // a 22-point menu-bar icon at double density

} // namespace

// ---- helpers shared by the backend's files ----

NSString* toNSString(const std::string& text) {
    return [[NSString alloc] initWithBytes:text.data()
                                    length:text.size()
                                  encoding:NSUTF8StringEncoding];
}

std::string fromNSString(NSString* text) {
    if (text == nil) {
        return {};
    }
    NSData* bytes = [text dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:YES];
    return std::string(static_cast<const char*>(bytes.bytes), bytes.length);
}

bool onMainThread() {
    return pthread_main_np() != 0;
}

Error offMainThread(const std::string& what) {
    return Error{what + " was called off the main thread"};
}

CGFloat primaryScreenHeight() {
    NSArray<NSScreen*>* screens = [NSScreen screens];
    return screens.count > 0 ? screens[0].frame.size.height : 0;
}

std::vector<ScreenArea> screenAreas() {
    std::vector<ScreenArea> areas;
    for (NSScreen* screen in [NSScreen screens]) {
        areas.push_back(ScreenArea{pointRect(screen.frame), screen.backingScaleFactor,
                                   pointRect(screen.visibleFrame)});
    }
    return areas;
}

bool isPageURL(NSURL* url) {
    return url != nil && [url.scheme isEqualToString:@(kPageScheme)] &&
           [url.host isEqualToString:@(kPageHost)];
}

// ---- state ----

void AppKitState::stopLoop() {
    [NSApp stop:nil];
    // `stop:` takes effect after the next event; this one wakes the loop at once.
    NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                       location:NSZeroPoint
                                  modifierFlags:0
                                      timestamp:0
                                   windowNumber:0
                                        context:nil
                                        subtype:0
                                          data1:0
                                          data2:0];
    [NSApp postEvent:wake atStart:YES];
}

void AppKitState::activate() {
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
    if (@available(macOS 14.0, *)) {
        [NSApp activate];
        return;
    }
#endif
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
    [NSApp activateIgnoringOtherApps:YES];
#pragma clang diagnostic pop
}

void unhideApplication() {
    if (NSApp.hidden) {
        [NSApp unhideWithoutActivation];
    }
}

PointSpace AppKitState::space() const {
    if (itemScale > 0) {
        return PointSpace(primaryScreenHeight(), itemScale);
    }
    const std::vector<ScreenArea> screens = screenAreas();
    return PointSpace(primaryScreenHeight(), screens.empty() ? 1 : screens.front().scale);
}

// ---- platform ----

Result<std::unique_ptr<AppKitPlatform>> AppKitPlatform::create() {
    if (!onMainThread()) {
        return Error{"the AppKit backend must be created on the main thread"};
    }
    return std::unique_ptr<AppKitPlatform>(new AppKitPlatform());
}

AppKitPlatform::AppKitPlatform() : state_(std::make_unique<AppKitState>()) {
    state_->platform = this;
    [NSApplication sharedApplication];
    // No tab bar and no tab items in the View and Window menus.
    [NSWindow setAllowsAutomaticWindowTabbing:NO];
    state_->applicationDelegate = [[ZelkApplicationDelegate alloc] initWithState:state_.get()];
    NSApp.delegate = state_->applicationDelegate;
    installApplicationMenu();

    AppKitState* state = state_.get();
    state_->powerOffObserver = [[NSWorkspace sharedWorkspace].notificationCenter
        addObserverForName:NSWorkspaceWillPowerOffNotification
                    object:nil
                     queue:nil // on the posting (main) thread, before the quit request
                usingBlock:^(NSNotification*) {
                    state->quitRequests.sessionWillEnd();
                }];
}

AppKitPlatform::~AppKitPlatform() {
    clearRegistries();
    if (state_->powerOffObserver != nil) {
        [[NSWorkspace sharedWorkspace].notificationCenter removeObserver:state_->powerOffObserver];
    }
    if (NSApp.delegate == state_->applicationDelegate) {
        NSApp.delegate = nil;
    }
}

void AppKitPlatform::setSessionEndHandler(std::function<void()> handler) {
    state_->sessionEndHandler = std::move(handler);
}

Result<void> AppKitPlatform::setActivationPolicy(ActivationPolicy policy) {
    if (!onMainThread()) {
        return offMainThread("setActivationPolicy");
    }
    const NSApplicationActivationPolicy native = policy == ActivationPolicy::Regular
                                                     ? NSApplicationActivationPolicyRegular
                                                     : NSApplicationActivationPolicyAccessory;
    if (![NSApp setActivationPolicy:native]) {
        return Error{std::string("the system refused the activation policy ") +
                     (policy == ActivationPolicy::Regular ? "regular" : "accessory")};
    }
    return {};
}

std::optional<Image> AppKitPlatform::defaultWindowIcon() {
    if (!onMainThread()) {
        return std::nullopt;
    }
    NSImage* icon = NSApp.applicationIconImage;
    if (icon == nil) {
        return std::nullopt;
    }
    const auto side = static_cast<NSInteger>(kFallbackIconPixels);
    NSBitmapImageRep* rep = [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:nullptr
                                                                    pixelsWide:side
                                                                    pixelsHigh:side
                                                                 bitsPerSample:8
                                                               samplesPerPixel:4
                                                                      hasAlpha:YES
                                                                      isPlanar:NO
                                                                colorSpaceName:NSDeviceRGBColorSpace
                                                                   bytesPerRow:side * 4
                                                                  bitsPerPixel:32];
    NSGraphicsContext* context =
        rep != nil ? [NSGraphicsContext graphicsContextWithBitmapImageRep:rep] : nil;
    if (context == nil) {
        return std::nullopt;
    }
    [NSGraphicsContext saveGraphicsState];
    [NSGraphicsContext setCurrentContext:context];
    [icon drawInRect:NSMakeRect(0, 0, kFallbackIconPixels, kFallbackIconPixels)
            fromRect:NSZeroRect
           operation:NSCompositingOperationCopy
            fraction:1.0];
    [context flushGraphics];
    [NSGraphicsContext restoreGraphicsState];

    // The drawing is premultiplied; the platform layer's images carry straight alpha.
    Image image;
    image.width = static_cast<std::uint32_t>(side);
    image.height = static_cast<std::uint32_t>(side);
    image.rgba.resize(static_cast<std::size_t>(side) * side * 4);
    const unsigned char* pixels = rep.bitmapData;
    const NSInteger stride = rep.bytesPerRow;
    for (NSInteger y = 0; y < side; ++y) {
        for (NSInteger x = 0; x < side; ++x) {
            const unsigned char* from = pixels + y * stride + x * 4;
            std::uint8_t* to = image.rgba.data() + (y * side + x) * 4;
            const unsigned alpha = from[3];
            for (int channel = 0; channel < 3; ++channel) {
                const unsigned value = from[channel];
                to[channel] = alpha == 0 ? 0
                                         : static_cast<std::uint8_t>(
                                               std::min(255u, (value * 255 + alpha / 2) / alpha));
            }
            to[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return image;
}

std::optional<std::filesystem::path> AppKitPlatform::downloadsDir() {
    NSURL* folder = [[NSFileManager defaultManager] URLsForDirectory:NSDownloadsDirectory
                                                           inDomains:NSUserDomainMask]
                        .firstObject;
    if (folder == nil || !folder.isFileURL) {
        return std::nullopt;
    }
    const char* path = folder.fileSystemRepresentation;
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(path);
}

Result<std::optional<std::string>> AppKitPlatform::chooseFolder(const std::string& title) {
    if (!onMainThread()) {
        return Error{"the folder chooser must be asked for on the main thread"};
    }
    NSOpenPanel* panel = [NSOpenPanel openPanel];
    panel.canChooseFiles = NO;
    panel.canChooseDirectories = YES;
    panel.allowsMultipleSelection = NO;
    panel.canCreateDirectories = NO;
    panel.showsHiddenFiles = YES; // ~/.claude and the like
    panel.message = [NSString stringWithUTF8String:title.c_str()];
    panel.prompt = @"Add";
    // An accessory application's panel would open behind the window that asked for it.
    [NSApp activateIgnoringOtherApps:YES];
    if ([panel runModal] != NSModalResponseOK || panel.URL == nil || !panel.URL.isFileURL) {
        return std::optional<std::string>();
    }
    const char* path = panel.URL.fileSystemRepresentation;
    if (path == nullptr || *path == '\0') {
        return std::optional<std::string>();
    }
    return std::optional<std::string>(std::string(path));
}

void AppKitPlatform::askSavePath(const SaveQuestion& question, SaveAnswer answer) {
    auto shared = std::make_shared<SaveAnswer>(std::move(answer));
    if (!onMainThread()) {
        (*shared)(std::nullopt);
        return;
    }
    NSSavePanel* panel = [NSSavePanel savePanel];
    if (NSString* message = toNSString(question.message)) {
        panel.message = message;
    }
    if (NSString* name = toNSString(question.suggestedName)) {
        panel.nameFieldStringValue = name;
    }
    panel.canCreateDirectories = YES;
    state_->activate(); // the dialog comes to the front
    [panel beginWithCompletionHandler:^(NSModalResponse response) {
      NSURL* url = panel.URL;
      if (response != NSModalResponseOK || url == nil || !url.isFileURL) {
          (*shared)(std::nullopt);
          return;
      }
      const std::filesystem::path path(url.fileSystemRepresentation);
      // The panel asked before replacing a file, and a download never writes over one.
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      (*shared)(path);
    }];
}

std::optional<Rect> AppKitPlatform::workAreaAt(const Rect& itemRect) {
    if (!onMainThread()) {
        return std::nullopt;
    }
    return appkit::workAreaAt(screenAreas(), state_->space(), itemRect);
}

Result<void> AppKitPlatform::yieldFocus() {
    if (!onMainThread()) {
        return offMainThread("yieldFocus");
    }
    [NSApp hide:nil];
    return {};
}

Result<std::unique_ptr<Window>> AppKitPlatform::makeWindow(const WindowConfig& config) {
    if (!onMainThread()) {
        return offMainThread("createWindow(" + config.label + ")");
    }
    auto window = std::make_unique<AppKitWindow>(*state_, config);
    if (auto created = window->create(); !created) {
        return created.error();
    }
    return std::unique_ptr<Window>(std::move(window));
}

void AppKitPlatform::closeWindow(Window& window) {
    static_cast<AppKitWindow&>(window).closeNow();
}

Result<std::shared_ptr<NativePanel>> AppKitPlatform::makePanel(Window& window) {
    if (!onMainThread()) {
        return Error{"Must be on main thread"};
    }
    return convertWindowToPanel(static_cast<AppKitWindow&>(window));
}

Result<std::unique_ptr<StatusItem>> AppKitPlatform::makeStatusItem(StatusItemConfig config) {
    if (!onMainThread()) {
        return offMainThread("createStatusItem(" + config.id + ")");
    }
    auto item = std::make_unique<AppKitStatusItem>(*state_, std::move(config));
    if (auto created = item->create(); !created) {
        return created.error();
    }
    return std::unique_ptr<StatusItem>(std::move(item));
}

bool AppKitPlatform::isMainThread() {
    return onMainThread();
}

void AppKitPlatform::wakeMainThread() {
    // The main queue runs in every run-loop mode the event loop uses.
    dispatch_async_f(dispatch_get_main_queue(), this, [](void* self) {
        static_cast<AppKitPlatform*>(self)->runDispatched();
    });
}

int AppKitPlatform::run() {
    if (std::exchange(state_->quitRequested, false)) {
        return state_->exitCode; // quit before the loop ever ran
    }
    state_->running = true;
    [NSApp run];
    state_->running = false;
    return state_->exitCode;
}

void AppKitPlatform::quit(int exitCode) {
    if (!onMainThread()) {
        dispatch([this, exitCode] { quit(exitCode); });
        return;
    }
    state_->exitCode = exitCode;
    if (state_->running) {
        state_->stopLoop();
    } else {
        state_->quitRequested = true;
    }
}

} // namespace zelk::platform::appkit
