#pragma once
// The Linux desktop backend: GTK 3 windows, each holding one WebKitGTK 4.1 webview that
// shows the embedded page from the zelk://app origin, and a tray item.
//
// Mapping onto GTK:
// - Windows are GtkWindows built from the window table; the page loads at creation. A
//   transparent window gets an RGBA visual when a compositor runs (without one, alpha would
//   paint black). Sizes are logical points; positions and outer sizes are physical pixels
//   (logical times the monitor's scale factor), frame included.
// - GTK cannot change a window's class, so convertToPanel answers an emulated panel over
//   the same GtkWindow: undecorated, kept above, skipping taskbar and pager, on every
//   workspace, shown without raising other Zelk windows, and its keyboard-focus loss fires
//   the DidResignKey slot instead of a FocusLost window event. A focus loss caused by the
//   program's own hide is not reported (as AppKit's orderOut: of a key window).
// - The bridge: a script message handler named "zelk" receives the page's requests; answers
//   and events go back by calling window.__zelk.receive with the message as a string
//   argument (never spliced into script text). Messages wait until the page has loaded.
// - The activation policy has no desktop counterpart on Linux beyond the taskbar (the
//   hidden dashboard is in none); while it is Regular, Ctrl+Q quits and Ctrl+W closes the
//   focused window, standing in for the application menu. Cut, copy, paste and select-all
//   are the webview's own shortcuts.

#include "shell/platform/gtk/page_scheme_gtk.hpp"
#include "shell/platform/platform.hpp"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;
typedef union _GdkEvent GdkEvent;

namespace zelk::platform::gtk {

class PlatformGtk;
class PanelGtk;
class WindowGtk;

enum class TrayKind {
    Auto,         // AppIndicator when a StatusNotifier host runs, else GtkStatusIcon
    AppIndicator, // StatusNotifierItem: a label and a menu, no click position
    StatusIcon,   // XEmbed GtkStatusIcon: clicks with the item's position
};

// What the AppIndicator menu's "Open dashboard" and "Quit" do; the app wires them to the
// shell. Unset, "Quit" quits the event loop and "Open dashboard" does nothing.
struct TrayMenuActions {
    std::function<void()> openDashboard;
    std::function<void()> quit;
};

struct GtkOptions {
    AssetLookup assets; // null: the embedded page bundle
    TrayKind tray = TrayKind::Auto;
};

class WebviewGtk final : public Webview {
public:
    WebviewGtk(PlatformGtk& platform, WindowGtk& window, std::string url);
    ~WebviewGtk() override;

    const std::string& url() const override { return url_; }
    Result<void> load(const std::string& url) override;
    Result<void> deliver(const std::string& message) override;
    void setMessageHandler(MessageHandler handler) override;
    void setDownloadHandler(DownloadHandler handler) override;

    WebKitWebView* view() const { return view_; }
    // Whether the page finished loading (messages are delivered from then on).
    bool loaded() const { return loaded_; }
    // Called by the platform for a download started by this page: answers whether it is
    // saved (the destination set) or refused (cancelled).
    bool decideDownload(WebKitDownload* download, const std::string& suggestedName);

private:
    friend class WindowGtk;
    void onLoadChanged(int event);
    void onScriptMessage(std::string text);
    void send(const std::string& message);
    void detach(); // the GtkWindow is gone

    PlatformGtk& platform_;
    WindowGtk& window_;
    std::string url_;
    WebKitWebView* view_ = nullptr;
    bool loaded_ = false;
    unsigned generation_ = 0; // counts page loads; an answer goes only to its own page
    std::deque<std::string> waiting_;
    MessageHandler messageHandler_;
    DownloadHandler downloadHandler_;
};

class WindowGtk final : public Window {
public:
    WindowGtk(PlatformGtk& platform, WindowConfig config);
    ~WindowGtk() override;

    const std::string& label() const override { return config_.label; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> focus() override;
    Result<bool> isVisible() override;
    Result<bool> isMinimized() override;
    Result<PhysicalSize> outerSize() override;
    Result<PhysicalPosition> outerPosition() override;
    Result<void> setOuterPosition(PhysicalPosition position) override;
    Webview& webview() override { return *webview_; }

    const WindowConfig& config() const { return config_; }
    GtkWidget* widget() const { return window_; }
    WebviewGtk& gtkWebview() { return *webview_; }
    bool closed() const { return window_ == nullptr; }
    bool isPanel() const { return panel_ != nullptr; }
    // Physical pixels per logical pixel on the window's monitor.
    int scale() const;

private:
    friend class PanelGtk;
    friend class PlatformGtk;
    Result<void> alive(const char* operation) const;
    void build();
    void sendEvent(WindowEventKind kind, bool* prevented = nullptr);
    // Signal handlers; the answer is GTK's "handled".
    bool onDelete();
    void onDestroy();
    bool onFocusIn();
    bool onFocusOut();
    bool onConfigure(int x, int y, int width, int height);
    bool onWindowState(unsigned changed, unsigned state);
    bool onKeyPress(unsigned keyval, unsigned modifiers);
    void requestClose();

    PlatformGtk& platform_;
    WindowConfig config_;
    GtkWidget* window_ = nullptr;
    std::unique_ptr<WebviewGtk> webview_;
    PanelGtk* panel_ = nullptr; // set once converted
    bool minimized_ = false;
    bool delivering_ = false;
    int lastX_ = 0, lastY_ = 0, lastWidth_ = 0, lastHeight_ = 0;
    bool configured_ = false;
};

class PanelGtk final : public NativePanel {
public:
    explicit PanelGtk(WindowGtk& window);

    const std::string& label() const override { return window_.label(); }
    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<bool> isVisible() override;
    Result<void> showAndMakeKey() override;
    Result<void> setSubviewAutoresizingMask(std::uint64_t mask) override;
    Result<void> setStyleMask(std::uint64_t mask) override;
    Result<void> setLevel(std::int64_t level) override;
    Result<void> setCollectionBehaviour(std::uint64_t behaviour) override;
    Result<void> setHidesOnDeactivate(bool hides) override;
    void setEventHandler(std::shared_ptr<PanelEventHandler> handler) override;

    // The GtkWindow lost keyboard focus while shown.
    void resignedKey();
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }

private:
    WindowGtk& window_;
    std::shared_ptr<PanelEventHandler> handler_;
    bool hidesOnDeactivate_ = true;
};

class StatusItemGtk : public StatusItem {
public:
    explicit StatusItemGtk(StatusItemConfig config) : config_(std::move(config)) {}
    const std::string& id() const override { return config_.id; }
    const std::string& title() const { return config_.title; }
    virtual TrayKind kind() const = 0;

protected:
    StatusItemConfig config_;
};

class PlatformGtk final : public Platform {
public:
    // Initialises GTK on the calling thread, which becomes the main thread. Null when no
    // display can be opened.
    static std::unique_ptr<PlatformGtk> create(GtkOptions options = {});
    ~PlatformGtk() override;

    Result<void> setActivationPolicy(ActivationPolicy policy) override;
    std::optional<Image> defaultWindowIcon() override;
    std::optional<std::filesystem::path> downloadsDir() override;
    SteadyTime now() override;
    Result<Window*> createWindow(const WindowConfig& config) override;
    Window* window(std::string_view label) override;
    std::vector<Window*> windows() override;
    void setWindowEventHandler(WindowEventHandler handler) override;
    Result<std::shared_ptr<NativePanel>> convertToPanel(Window& window) override;
    Result<StatusItem*> createStatusItem(StatusItemConfig config) override;
    StatusItem* statusItem(std::string_view id) override;
    bool isMainThread() override;
    void dispatch(std::function<void()> work) override;
    int run() override;
    void quit(int exitCode) override;

    void setTrayMenuActions(TrayMenuActions actions);
    const TrayMenuActions& trayMenuActions() const { return menuActions_; }
    ActivationPolicy activationPolicy() const { return policy_; }
    WebKitWebContext* webContext() const { return context_; }
    // Runs the GTK main loop until `done` answers true or `timeout` passes (tests).
    bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // The window whose webview is `view`, null when none.
    WindowGtk* windowOf(WebKitWebView* view);

private:
    friend class WindowGtk;
    friend class PanelGtk;
    friend class WebviewGtk;
    explicit PlatformGtk(GtkOptions options);
    void runQueued();
    void onDownloadStarted(WebKitDownload* download);
    void closed(WindowGtk& window);

    GtkOptions options_;
    WebKitWebContext* context_ = nullptr;
    std::vector<std::unique_ptr<WindowGtk>> windows_;
    std::vector<std::unique_ptr<WindowGtk>> closedWindows_; // kept: pointers stay valid
    std::map<std::string, std::shared_ptr<PanelGtk>> panels_;
    std::vector<std::unique_ptr<StatusItemGtk>> statusItems_;
    WindowEventHandler windowEventHandler_;
    TrayMenuActions menuActions_;
    ActivationPolicy policy_ = ActivationPolicy::Regular;

    std::thread::id mainThread_;
    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
    bool idleScheduled_ = false;
    unsigned idleSource_ = 0;
    std::atomic<bool> quitRequested_ = false;
    std::atomic<int> exitCode_ = 0;
    bool running_ = false;
};

// Creates the tray item of `kind` (Auto resolved by the caller).
std::unique_ptr<StatusItemGtk> makeStatusIcon(PlatformGtk& platform, StatusItemConfig config);
std::unique_ptr<StatusItemGtk> makeAppIndicator(PlatformGtk& platform, StatusItemConfig config);
bool appIndicatorBuilt();

// A template image (black with varying opacity) redrawn in `rgb`, alpha kept.
Image tintTemplate(const Image& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

} // namespace zelk::platform::gtk
