#include "objects_appkit.hpp"

#include <cfloat>

using zelk::platform::WindowEventKind;
using zelk::platform::appkit::AppKitState;

// Reports a window's delegate notifications as window events of its label.
@interface ZelkWindowDelegate : NSObject <NSWindowDelegate>
- (instancetype)initWithState:(AppKitState*)state label:(const std::string&)label;
@end

@implementation ZelkWindowDelegate {
    AppKitState* state_;
    std::string label_;
}

- (instancetype)initWithState:(AppKitState*)state label:(const std::string&)label {
    if ((self = [super init])) {
        state_ = state;
        label_ = label;
    }
    return self;
}

- (BOOL)windowShouldClose:(NSWindow*)sender {
    return state_->platform->deliverWindowEvent(WindowEventKind::CloseRequested, label_) ? NO : YES;
}

- (void)windowDidBecomeKey:(NSNotification*)notification {
    state_->platform->deliverWindowEvent(WindowEventKind::Focused, label_);
}

- (void)windowDidResignKey:(NSNotification*)notification {
    state_->platform->deliverWindowEvent(WindowEventKind::FocusLost, label_);
}

- (void)windowDidMove:(NSNotification*)notification {
    state_->platform->deliverWindowEvent(WindowEventKind::Moved, label_);
}

- (void)windowDidResize:(NSNotification*)notification {
    state_->platform->deliverWindowEvent(WindowEventKind::Resized, label_);
}

@end

namespace zelk::platform::appkit {

namespace {

NSWindowStyleMask styleMaskFor(const WindowConfig& config) {
    NSWindowStyleMask mask = NSWindowStyleMaskBorderless;
    if (config.decorations) {
        mask |= NSWindowStyleMaskTitled;
        if (config.closable) {
            mask |= NSWindowStyleMaskClosable;
        }
        if (config.minimizable) {
            mask |= NSWindowStyleMaskMiniaturizable;
        }
    }
    if (config.resizable) {
        mask |= NSWindowStyleMaskResizable;
    }
    return mask;
}

} // namespace

AppKitWindow::AppKitWindow(AppKitState& state, WindowConfig config)
    : state_(state), config_(std::move(config)), webview_(config_.label, config_.url) {}

Result<void> AppKitWindow::create() {
    const NSRect contentRect = NSMakeRect(0, 0, config_.width, config_.height);
    window_ = [[NSWindow alloc] initWithContentRect:contentRect
                                          styleMask:styleMaskFor(config_)
                                            backing:NSBackingStoreBuffered
                                              defer:NO];
    if (window_ == nil) {
        return Error{"AppKit could not create the window \"" + config_.label + "\""};
    }
    // The window object outlives every close: only ARC releases it.
    window_.releasedWhenClosed = NO;
    if (NSString* title = toNSString(config_.title)) {
        window_.title = title;
    }
    if (config_.minWidth || config_.minHeight) {
        window_.contentMinSize =
            NSMakeSize(config_.minWidth.value_or(0), config_.minHeight.value_or(0));
    }
    if (config_.maxWidth || config_.maxHeight) {
        window_.contentMaxSize =
            NSMakeSize(config_.maxWidth.value_or(FLT_MAX), config_.maxHeight.value_or(FLT_MAX));
    }
    if (!config_.maximizable) {
        [[window_ standardWindowButton:NSWindowZoomButton] setEnabled:NO];
    }
    window_.hasShadow = config_.shadow;
    if (config_.transparent) {
        window_.opaque = NO;
        window_.backgroundColor = [NSColor clearColor];
    }
    if (config_.alwaysOnTop) {
        window_.level = NSFloatingWindowLevel;
    }
    window_.tabbingMode = NSWindowTabbingModeDisallowed;

    // The webview is the content view's one subview, so a panel made from this window can
    // give it the fill mask.
    NSView* container = [[NSView alloc] initWithFrame:contentRect];
    window_.contentView = container;
    if (auto created = webview_.create(container, config_.transparent); !created) {
        return created;
    }

    delegate_ = [[ZelkWindowDelegate alloc] initWithState:&state_ label:config_.label];
    window_.delegate = delegate_;

    // No position is configured: AppKit's own default placement.
    [window_ center];
    if (config_.visible) {
        if (config_.focused) {
            [window_ makeKeyAndOrderFront:nil];
        } else {
            [window_ orderFront:nil];
        }
        if (config_.maximized) {
            [window_ zoom:nil];
        }
        if (config_.fullscreen) {
            [window_ toggleFullScreen:nil];
        }
    }
    return {};
}

void AppKitWindow::closeNow() {
    [window_ close]; // unlike performClose:, asks no delegate
}

Result<void> AppKitWindow::show() {
    if (!onMainThread()) {
        return offMainThread("show(" + config_.label + ")");
    }
    unhideApplication(); // a hidden application shows no window
    [window_ makeKeyAndOrderFront:nil];
    return {};
}

Result<void> AppKitWindow::hide() {
    if (!onMainThread()) {
        return offMainThread("hide(" + config_.label + ")");
    }
    [window_ orderOut:nil];
    return {};
}

Result<void> AppKitWindow::focus() {
    if (!onMainThread()) {
        return offMainThread("focus(" + config_.label + ")");
    }
    [window_ makeKeyAndOrderFront:nil];
    state_.activate();
    return {};
}

Result<bool> AppKitWindow::isVisible() {
    if (!onMainThread()) {
        return offMainThread("isVisible(" + config_.label + ")");
    }
    return static_cast<bool>(window_.visible);
}

Result<bool> AppKitWindow::isMinimized() {
    if (!onMainThread()) {
        return offMainThread("isMinimized(" + config_.label + ")");
    }
    return static_cast<bool>(window_.miniaturized);
}

// Physical pixels are points at the scale of the status item's screen (AppKitState::space),
// not at the window's own: the popover is sized and placed in the item's space.
Result<PhysicalSize> AppKitWindow::outerSize() {
    if (!onMainThread()) {
        return offMainThread("outerSize(" + config_.label + ")");
    }
    const NSRect frame = window_.frame;
    return state_.space().sizeToPhysical(frame.size.width, frame.size.height);
}

Result<PhysicalPosition> AppKitWindow::outerPosition() {
    if (!onMainThread()) {
        return offMainThread("outerPosition(" + config_.label + ")");
    }
    return state_.space().topLeftToPhysical(pointRect(window_.frame));
}

Result<void> AppKitWindow::setOuterPosition(PhysicalPosition position) {
    if (!onMainThread()) {
        return offMainThread("setOuterPosition(" + config_.label + ")");
    }
    const PointXY topLeft = state_.space().topLeftFromPhysical(position);
    [window_ setFrameTopLeftPoint:NSMakePoint(topLeft.x, topLeft.y)];
    return {};
}

} // namespace zelk::platform::appkit
