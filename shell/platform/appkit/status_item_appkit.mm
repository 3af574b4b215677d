#include "objects_appkit.hpp"

#include <cstring>

using zelk::platform::MouseButton;
using zelk::platform::MouseButtonState;
using zelk::platform::StatusItemEventKind;
using zelk::platform::appkit::AppKitStatusItem;

// Lies over the status item's button and reports every mouse event on it: the button's
// own action would report only one kind of click, and no pointer movement.
@interface ZelkStatusItemView : NSView
- (instancetype)initWithItem:(AppKitStatusItem*)item frame:(NSRect)frame;
@end

@implementation ZelkStatusItemView {
    AppKitStatusItem* item_;
    NSTrackingArea* tracking_;
}

- (instancetype)initWithItem:(AppKitStatusItem*)item frame:(NSRect)frame {
    if ((self = [super initWithFrame:frame])) {
        item_ = item;
    }
    return self;
}

- (BOOL)acceptsFirstMouse:(NSEvent*)event {
    return YES;
}

- (void)updateTrackingAreas {
    if (tracking_ != nil) {
        [self removeTrackingArea:tracking_];
    }
    tracking_ = [[NSTrackingArea alloc]
        initWithRect:NSZeroRect
             options:NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved |
                     NSTrackingActiveAlways | NSTrackingInVisibleRect
               owner:self
            userInfo:nil];
    [self addTrackingArea:tracking_];
    [super updateTrackingAreas];
}

- (void)mouseDown:(NSEvent*)event {
    [item_->button() highlight:YES];
    item_->report(StatusItemEventKind::Click, MouseButton::Left, MouseButtonState::Down);
    if (event.clickCount == 2) {
        item_->report(StatusItemEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Down);
    }
}

- (void)mouseUp:(NSEvent*)event {
    [item_->button() highlight:NO];
    item_->report(StatusItemEventKind::Click, MouseButton::Left, MouseButtonState::Up);
}

- (void)rightMouseDown:(NSEvent*)event {
    item_->report(StatusItemEventKind::Click, MouseButton::Right, MouseButtonState::Down);
    if (event.clickCount == 2) {
        item_->report(StatusItemEventKind::DoubleClick, MouseButton::Right, MouseButtonState::Down);
    }
}

- (void)rightMouseUp:(NSEvent*)event {
    item_->report(StatusItemEventKind::Click, MouseButton::Right, MouseButtonState::Up);
}

- (void)otherMouseDown:(NSEvent*)event {
    item_->report(StatusItemEventKind::Click, MouseButton::Middle, MouseButtonState::Down);
    if (event.clickCount == 2) {
        item_->report(StatusItemEventKind::DoubleClick, MouseButton::Middle,
                      MouseButtonState::Down);
    }
}

- (void)otherMouseUp:(NSEvent*)event {
    item_->report(StatusItemEventKind::Click, MouseButton::Middle, MouseButtonState::Up);
}

- (void)mouseEntered:(NSEvent*)event {
    item_->report(StatusItemEventKind::Enter, MouseButton::Left, MouseButtonState::Up);
}

- (void)mouseMoved:(NSEvent*)event {
    item_->report(StatusItemEventKind::Move, MouseButton::Left, MouseButtonState::Up);
}

- (void)mouseExited:(NSEvent*)event {
    item_->report(StatusItemEventKind::Leave, MouseButton::Left, MouseButtonState::Up);
}

// VoiceOver presses the button itself; that is a left click.
- (void)pressButton:(id)sender {
    item_->report(StatusItemEventKind::Click, MouseButton::Left, MouseButtonState::Up);
}

@end

namespace zelk::platform::appkit {

namespace {

// A menu-bar icon is 22 points high; 44 pixels draw it at double density.
constexpr CGFloat kMenuBarIconPoints = 22;

} // namespace

NSImage* makeNSImage(const Image& image, CGFloat points) {
    const std::size_t bytes = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() != bytes) {
        return nil;
    }
    const auto width = static_cast<NSInteger>(image.width);
    const auto height = static_cast<NSInteger>(image.height);
    NSBitmapImageRep* rep =
        [[NSBitmapImageRep alloc] initWithBitmapDataPlanes:nullptr
                                                pixelsWide:width
                                                pixelsHigh:height
                                             bitsPerSample:8
                                           samplesPerPixel:4
                                                  hasAlpha:YES
                                                  isPlanar:NO
                                            colorSpaceName:NSDeviceRGBColorSpace
                                              bitmapFormat:NSBitmapFormatAlphaNonpremultiplied
                                               bytesPerRow:width * 4
                                              bitsPerPixel:32];
    if (rep == nil || rep.bitmapData == nullptr) {
        return nil;
    }
    std::memcpy(rep.bitmapData, image.rgba.data(), bytes);
    const NSSize size = NSMakeSize(points * image.width / image.height, points);
    rep.size = size;
    NSImage* result = [[NSImage alloc] initWithSize:size];
    [result addRepresentation:rep];
    return result;
}

AppKitStatusItem::AppKitStatusItem(AppKitState& state, StatusItemConfig config)
    : state_(state), config_(std::move(config)) {}

Result<void> AppKitStatusItem::create() {
    NSImage* icon = makeNSImage(config_.icon, kMenuBarIconPoints);
    if (icon == nil) {
        return Error{"the icon of the status item \"" + config_.id + "\" (" +
                     std::to_string(config_.icon.width) + "x" +
                     std::to_string(config_.icon.height) + ", " +
                     std::to_string(config_.icon.rgba.size()) + " bytes) is not an RGBA image"};
    }
    [icon setTemplate:config_.iconIsTemplate ? YES : NO]; // recoloured for dark, light, highlighted
    NSString* title = toNSString(config_.title);
    if (title == nil) {
        return Error{"the title of the status item \"" + config_.id + "\" is not valid UTF-8"};
    }

    item_ = [[NSStatusBar systemStatusBar] statusItemWithLength:NSVariableStatusItemLength];
    NSStatusBarButton* button = item_.button;
    if (item_ == nil || button == nil) {
        return Error{"the menu bar gave no button for the status item \"" + config_.id + "\""};
    }
    // Keeps the place the user gives it in the menu bar from one launch to the next.
    if (NSString* name = toNSString(std::string("dev.vantor.zelk.") + config_.id)) {
        item_.autosaveName = name;
    }
    button.image = icon;
    button.imagePosition = NSImageLeft;
    button.title = title;
    if (config_.tooltip) {
        button.toolTip = toNSString(*config_.tooltip);
    }
    view_ = [[ZelkStatusItemView alloc] initWithItem:this frame:button.bounds];
    view_.autoresizingMask = NSViewWidthSizable | NSViewHeightSizable;
    [button addSubview:view_];
    button.target = view_;
    button.action = @selector(pressButton:);
    return {};
}

Result<void> AppKitStatusItem::setTitle(const std::string& title) {
    if (!onMainThread()) {
        return offMainThread("setTitle(" + config_.id + ")");
    }
    NSString* text = toNSString(title);
    if (text == nil) {
        return Error{"the title for the status item \"" + config_.id + "\" is not valid UTF-8"};
    }
    item_.button.title = text;
    config_.title = title;
    return {};
}

void AppKitStatusItem::report(StatusItemEventKind kind, MouseButton button,
                              MouseButtonState state) {
    if (!config_.onEvent) {
        return;
    }
    StatusItemEvent event;
    event.kind = kind;
    event.button = button;
    event.state = state;
    event.rect = frame();
    config_.onEvent(event);
}

Rect AppKitStatusItem::frame() {
    NSStatusBarButton* button = item_.button;
    NSWindow* window = button.window;
    if (window == nil) {
        return {};
    }
    const NSRect inWindow = [button convertRect:button.bounds toView:nil];
    const PointRect onScreen = pointRect([window convertRectToScreen:inWindow]);
    // The popover's size and position are converted at this scale too, whatever screen the
    // popover window is on now.
    state_.itemScale = scaleAt(screenAreas(), onScreen);
    return state_.space().toPhysical(onScreen);
}

} // namespace zelk::platform::appkit
