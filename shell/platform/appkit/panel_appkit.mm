#include "objects_appkit.hpp"
#include "panel_settings_appkit.hpp"

#include <bit>
#include <objc/message.h>
#include <objc/runtime.h>

// The popover window becomes an instance of "Panel", an NSPanel subclass registered with the
// runtime on first use, by changing the class of the existing object: the window keeps its
// webview and page. Its delegate is a "PanelEventHandler" whose five slots are the shell's
// PanelEventHandler.

namespace zelk::platform::appkit {

namespace {

using Slot = PanelEventHandler::Slot;
using SlotHolder = std::shared_ptr<PanelEventHandler>;

constexpr const char* kPanelClassName = "Panel";
constexpr const char* kHandlerClassName = "PanelEventHandler";
// Owns a heap SlotHolder; null until the object is set up, and again once released.
constexpr const char* kSlotsIvar = "slots";

// ---- "Panel" ----

BOOL panelCanBecomeKeyWindow(__unsafe_unretained id, SEL) {
    return YES; // a borderless window could otherwise never be key
}

BOOL panelCanBecomeMainWindow(__unsafe_unretained id, SEL) {
    return NO;
}

void panelForwardToDelegate(__unsafe_unretained id self, SEL command,
                            __unsafe_unretained NSEvent* event) {
    id delegate = static_cast<NSWindow*>(self).delegate;
    if ([delegate respondsToSelector:command]) {
        reinterpret_cast<void (*)(id, SEL, NSEvent*)>(objc_msgSend)(delegate, command, event);
    }
}

std::string boolMethodTypes() {
    return std::string(@encode(BOOL)) + "@:";
}

Class panelClass() {
    static Class registered = Nil;
    if (registered != Nil) {
        return registered;
    }
    Class panel = objc_allocateClassPair([NSPanel class], kPanelClassName, 0);
    if (panel == Nil) {
        return Nil; // the name belongs to someone else
    }
    const std::string boolTypes = boolMethodTypes();
    class_addMethod(panel, @selector(canBecomeKeyWindow),
                    reinterpret_cast<IMP>(&panelCanBecomeKeyWindow), boolTypes.c_str());
    class_addMethod(panel, @selector(canBecomeMainWindow),
                    reinterpret_cast<IMP>(&panelCanBecomeMainWindow), boolTypes.c_str());
    const SEL forwarded[] = {
        @selector(mouseEntered:),
        @selector(mouseExited:),
        @selector(mouseMoved:),
        @selector(cursorUpdate:)
    };
    for (SEL selector : forwarded) {
        class_addMethod(panel, selector, reinterpret_cast<IMP>(&panelForwardToDelegate), "v@:@");
    }
    objc_registerClassPair(panel);
    registered = panel;
    return registered;
}

// ---- "PanelEventHandler" ----

Class handlerClass();

SlotHolder*& slotsOf(__unsafe_unretained id handler) {
    Ivar ivar = class_getInstanceVariable(handlerClass(), kSlotsIvar);
    auto* base = static_cast<char*>((__bridge void*)handler);
    return *reinterpret_cast<SlotHolder**>(base + ivar_getOffset(ivar));
}

template <Slot slot> void handlerFire(__unsafe_unretained id self, SEL, __unsafe_unretained id) {
    SlotHolder* holder = slotsOf(self);
    if (holder == nullptr || !*holder) {
        return;
    }
    // Kept alive here: the callback may drop this delegate and, with it, the holder.
    SlotHolder handler = *holder;
    handler->fire(slot); // takes the callback out, calls it, puts it back
}

void handlerDealloc(__unsafe_unretained id self, SEL command) {
    SlotHolder*& holder = slotsOf(self);
    delete holder;
    holder = nullptr;
    objc_super parent = {self, class_getSuperclass(handlerClass())};
    reinterpret_cast<void (*)(objc_super*, SEL)>(objc_msgSendSuper)(&parent, command);
}

Class handlerClass() {
    static Class registered = Nil;
    if (registered != Nil) {
        return registered;
    }
    Class handler = objc_allocateClassPair([NSObject class], kHandlerClassName, 0);
    if (handler == Nil) {
        return Nil;
    }
    class_addIvar(handler, kSlotsIvar, sizeof(SlotHolder*),
                  static_cast<std::uint8_t>(std::countr_zero(alignof(SlotHolder*))), "^v");
    class_addProtocol(handler, @protocol(NSWindowDelegate));
    class_addMethod(handler, @selector(windowDidResignKey:),
                    reinterpret_cast<IMP>(&handlerFire<Slot::DidResignKey>), "v@:@");
    class_addMethod(handler, @selector(mouseEntered:),
                    reinterpret_cast<IMP>(&handlerFire<Slot::MouseEntered>), "v@:@");
    class_addMethod(handler, @selector(mouseExited:),
                    reinterpret_cast<IMP>(&handlerFire<Slot::MouseExited>), "v@:@");
    class_addMethod(handler, @selector(mouseMoved:),
                    reinterpret_cast<IMP>(&handlerFire<Slot::MouseMoved>), "v@:@");
    class_addMethod(handler, @selector(cursorUpdate:),
                    reinterpret_cast<IMP>(&handlerFire<Slot::CursorUpdate>), "v@:@");
    class_addMethod(handler, NSSelectorFromString(@"dealloc"),
                    reinterpret_cast<IMP>(&handlerDealloc), "v@:");
    objc_registerClassPair(handler);
    registered = handler;
    return registered;
}

} // namespace

Result<std::shared_ptr<NativePanel>> convertWindowToPanel(AppKitWindow& window) {
    const std::string& label = window.label();
    WKWebView* view = window.appkitWebview().view();
    if (view == nil) {
        return Error{"Failed to get NSWindow: the window \"" + label + "\" has no webview"};
    }
    NSWindow* nsWindow = view.window;
    if (nsWindow == nil) {
        return Error{"view to be installed in window"};
    }
    Class panel = panelClass();
    if (panel == Nil) {
        return Error{std::string("Failed to register the panel class \"") + kPanelClassName +
                     "\": another class has that name"};
    }
    if ([nsWindow isKindOfClass:panel]) {
        return Error{"Failed to get NSWindow: the window \"" + label + "\" is a panel already"};
    }
    object_setClass(nsWindow, panel);
    auto converted = std::make_shared<AppKitPanel>(label, nsWindow, view);
    if (!converted->retained()) {
        return Error{"Failed to retain panel"};
    }
    return std::shared_ptr<NativePanel>(std::move(converted));
}

// ---- the shell's handle on the panel ----

AppKitPanel::AppKitPanel(std::string label, NSWindow* panel, WKWebView* webView)
    : label_(std::move(label)), panel_(panel), webView_(webView) {}

bool AppKitPanel::canBecomeKeyWindow() const {
    return panel_ != nil && [panel_ canBecomeKeyWindow];
}

bool AppKitPanel::canBecomeMainWindow() const {
    return panel_ != nil && [panel_ canBecomeMainWindow];
}

Result<void> AppKitPanel::show() {
    if (!onMainThread()) {
        return offMainThread("panel show(" + label_ + ")");
    }
    unhideApplication(); // a hidden application shows no window
    [panel_ orderFrontRegardless];
    return {};
}

Result<void> AppKitPanel::hide() {
    if (!onMainThread()) {
        return offMainThread("panel hide(" + label_ + ")");
    }
    [panel_ orderOut:nil];
    return {};
}

Result<bool> AppKitPanel::isVisible() {
    if (!onMainThread()) {
        return offMainThread("panel isVisible(" + label_ + ")");
    }
    return static_cast<bool>(panel_.visible);
}

Result<void> AppKitPanel::showAndMakeKey() {
    if (!onMainThread()) {
        return offMainThread("panel showAndMakeKey(" + label_ + ")");
    }
    [panel_ makeFirstResponder:panel_.contentView];
    // The content view is a plain container that refuses first responder, which leaves the
    // window itself first responder; keys must reach the page.
    WKWebView* webView = webView_;
    NSResponder* first = panel_.firstResponder;
    NSView* firstView = [first isKindOfClass:[NSView class]] ? (NSView*)first : nil;
    if (webView != nil && ![firstView isDescendantOf:webView]) {
        [panel_ makeFirstResponder:webView];
    }
    unhideApplication(); // a hidden application shows no window
    [panel_ orderFrontRegardless];
    [panel_ makeKeyWindow];
    return {};
}

Result<void> AppKitPanel::fitContent() {
    if (!onMainThread()) {
        return offMainThread("panel fitContent(" + label_ + ")");
    }
    NSView* content = panel_.contentView;
    if (content == nil) {
        return Error{"the panel \"" + label_ + "\" has no content view"};
    }
    for (NSView* subview in content.subviews) {
        subview.autoresizingMask = static_cast<NSAutoresizingMaskOptions>(kFillAutoresizingMask);
    }
    return {};
}

Result<void> AppKitPanel::applyTraits(const PanelTraits& traits) {
    if (!onMainThread()) {
        return offMainThread("panel applyTraits(" + label_ + ")");
    }
    const PanelSettings settings = panelSettings(traits);
    panel_.styleMask = static_cast<NSWindowStyleMask>(settings.styleMask);
    panel_.level = static_cast<NSWindowLevel>(settings.level);
    panel_.collectionBehavior = static_cast<NSWindowCollectionBehavior>(settings.collectionBehaviour);
    panel_.hidesOnDeactivate = settings.hidesOnDeactivate ? YES : NO;
    return {};
}

void AppKitPanel::setEventHandler(std::shared_ptr<PanelEventHandler> handler) {
    if (!onMainThread()) {
        return; // AppKit objects are never touched off the main thread
    }
    if (!formerDelegateKept_) {
        formerDelegate_ = panel_.delegate;
        formerDelegateKept_ = true;
    }
    if (!handler) {
        panel_.delegate = formerDelegate_;
        eventHandler_ = nil;
        return;
    }
    Class cls = handlerClass();
    if (cls == Nil) {
        return; // another class took the name; the panel keeps its former delegate
    }
    id object = [[cls alloc] init];
    slotsOf(object) = new SlotHolder(std::move(handler));
    eventHandler_ = object;
    panel_.delegate = object;
}

} // namespace zelk::platform::appkit
