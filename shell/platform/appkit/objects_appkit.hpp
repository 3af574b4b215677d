#pragma once
// The AppKit backend's own objects, shared by its Objective-C++ files only (ARC on).
// Everything here lives on the main thread.

#include "quit_requests_appkit.hpp"
#include "screen_space_appkit.hpp"
#include "zelk/platform/appkit/platform_appkit.hpp"

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>
#include <memory>
#include <string>
#include <vector>

@class ZelkApplicationDelegate;
@class ZelkNavigationDelegate;
@class ZelkSchemeHandler;
@class ZelkScriptHandler;
@class ZelkStatusItemView;
@class ZelkWindowDelegate;

namespace zelk::platform::appkit {

// The page's origin: every window loads the embedded page from here.
inline constexpr const char* kPageScheme = "zelk";
inline constexpr const char* kPageHost = "localhost";
// The bridge's script message handler, `window.webkit.messageHandlers.zelk`.
inline constexpr const char* kBridgeHandlerName = "zelk";

// Nil when `text` is not valid UTF-8.
NSString* toNSString(const std::string& text);
// Unpaired surrogates (possible in page text) become U+FFFD.
std::string fromNSString(NSString* text);
bool onMainThread();
Error offMainThread(const std::string& what);
// Height of the screen that holds the menu bar, in points: the flip between AppKit's
// bottom-left space and the top-left space of window positions.
CGFloat primaryScreenHeight();
// Every screen's frame and backing scale, the primary screen first.
std::vector<ScreenArea> screenAreas();
inline PointRect pointRect(NSRect rect) {
    return PointRect{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
}
bool isPageURL(NSURL* url);
// Brings back the windows a yieldFocus hid (those shown when it came), leaving the
// frontmost application where it is.
void unhideApplication();

class AppKitWebview final : public Webview {
public:
    AppKitWebview(std::string label, std::string url);

    // Makes the WKWebView inside `container`, filling it, and starts loading the page.
    Result<void> create(NSView* container, bool transparent);
    WKWebView* view() const { return webView_; }
    const std::string& label() const { return label_; }

    const std::string& url() const override { return url_; }
    Result<void> load(const std::string& url) override;
    Result<void> deliver(const std::string& message) override;
    void setMessageHandler(MessageHandler handler) override;
    void setDownloadHandler(DownloadHandler handler) override;

    // From the script message handler: one bridge request of this page.
    void receive(const std::string& request);
    bool acceptsDownloads() const { return static_cast<bool>(downloadHandler_); }
    // Where a download the page started goes (none refuses it), answered on the main
    // thread, at once or later.
    void decideDestination(const std::string& suggestedName, DownloadAnswer answer);
    // The web content process ended: the page is loaded again so the window is not blank.
    void reloadAfterCrash();

private:
    std::string label_;
    std::string url_;
    WKWebView* webView_ = nil;
    ZelkSchemeHandler* schemeHandler_ = nil;
    ZelkScriptHandler* scriptHandler_ = nil;
    ZelkNavigationDelegate* navigation_ = nil;
    MessageHandler messageHandler_;
    DownloadHandler downloadHandler_;
};

struct AppKitState;

class AppKitWindow final : public Window {
public:
    AppKitWindow(AppKitState& state, WindowConfig config);

    // Makes the NSWindow, its content view and webview, as the config says.
    Result<void> create();
    NSWindow* nsWindow() const { return window_; }
    AppKitWebview& appkitWebview() { return webview_; }
    // Closes for real, without asking the window-event handler again.
    void closeNow();

    const std::string& label() const override { return config_.label; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> focus() override;
    Result<bool> isVisible() override;
    Result<bool> isMinimized() override;
    Result<PhysicalSize> outerSize() override;
    Result<PhysicalPosition> outerPosition() override;
    Result<void> setOuterPosition(PhysicalPosition position) override;
    Webview& webview() override { return webview_; }

private:
    AppKitState& state_;
    WindowConfig config_;
    NSWindow* window_ = nil;
    // NSWindow holds its delegate weakly.
    ZelkWindowDelegate* delegate_ = nil;
    AppKitWebview webview_;
};

class AppKitPanel final : public NativePanel {
public:
    AppKitPanel(std::string label, NSWindow* panel, WKWebView* webView);
    bool retained() const { return panel_ != nil; }

    const std::string& label() const override { return label_; }
    bool canBecomeKeyWindow() const override;
    bool canBecomeMainWindow() const override;
    Result<void> show() override;
    Result<void> hide() override;
    Result<bool> isVisible() override;
    Result<void> showAndMakeKey() override;
    Result<void> fitContent() override;
    // Style mask first: it resets parts of the window's state the others set.
    Result<void> applyTraits(const PanelTraits& traits) override;
    void setEventHandler(std::shared_ptr<PanelEventHandler> handler) override;

private:
    std::string label_;
    NSWindow* panel_ = nil; // of the runtime class "Panel", retained
    __weak WKWebView* webView_ = nil;
    bool formerDelegateKept_ = false;
    id formerDelegate_ = nil;
    id eventHandler_ = nil; // a "PanelEventHandler", retained: the window holds it weakly
};

// Turns `window` into the program's panel in place (class "Panel"). Errors are fatal to
// start-up and carry the messages the shell reports.
Result<std::shared_ptr<NativePanel>> convertWindowToPanel(AppKitWindow& window);

class AppKitStatusItem final : public StatusItem {
public:
    AppKitStatusItem(AppKitState& state, StatusItemConfig config);

    Result<void> create();
    const std::string& id() const override { return config_.id; }
    Result<void> setTitle(const std::string& title) override;

    // From the item's event view.
    void report(StatusItemEventKind kind, MouseButton button, MouseButtonState state);
    NSStatusBarButton* button() const { return item_.button; }

private:
    // The button's frame in physical pixels, top-left origin, at the scale of its screen,
    // which becomes the backend's scale (AppKitState::space).
    Rect frame();

    AppKitState& state_;
    StatusItemConfig config_;
    NSStatusItem* item_ = nil;
    ZelkStatusItemView* view_ = nil;
};

// A decoded image as an NSImage, `points` high; nil for an empty or inconsistent image.
NSImage* makeNSImage(const Image& image, CGFloat points);

// The standard application menu: application, File, Edit, View, Window, Help.
void installApplicationMenu();

struct AppKitState {
    AppKitPlatform* platform = nullptr; // where window delegates report their events
    std::function<void()> sessionEndHandler;

    ZelkApplicationDelegate* applicationDelegate = nil;
    id powerOffObserver = nil;
    QuitRequests quitRequests;
    bool running = false;
    bool quitRequested = false;
    int exitCode = 0;
    // The backing scale of the screen the status item reported its last event on; 0 before.
    double itemScale = 0;

    // Ends `run` after the current event.
    void stopLoop();
    // Makes the application active: cooperatively where macOS has that (14 and later).
    void activate();
    // The one space of physical coordinates: points at itemScale (the primary screen's
    // scale before the item's first event).
    PointSpace space() const;
};

} // namespace zelk::platform::appkit
