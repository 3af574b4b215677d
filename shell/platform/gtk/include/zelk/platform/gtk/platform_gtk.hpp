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
//   the same GtkWindow; its traits become window hints (see objects_gtk.hpp), and its
//   keyboard-focus loss fires the DidResignKey slot instead of a FocusLost window event. A
//   focus loss caused by the program's own hide is not reported (as AppKit's orderOut: of
//   a key window).
// - The application counts as deactivated when the keyboard focus leaves every Zelk
//   window; panels that hide on deactivate hide then.
// - The bridge: a script message handler named "zelk" receives the page's requests; answers
//   and events go back by calling window.__zelk.receive with the message as a string
//   argument (never spliced into script text). Messages wait until the page has loaded.
// - The status item follows the tray host: an AppIndicator (StatusNotifierItem) while a
//   watcher owns org.kde.StatusNotifierWatcher on the session bus, else an XEmbed
//   GtkStatusIcon; it moves when a host comes or goes, one icon at a time. Its icon is a
//   symbolic icon that trays recolour to their foreground, drawn in the theme's text colour
//   for those that do not. The AppIndicator opens the item's menu on a click; the XEmbed
//   icon reports clicks with its position and opens the menu on a right click.
// - Notifications are GIO's GNotification (notification_gtk.hpp).
// - The activation policy has no desktop counterpart on Linux beyond the taskbar (the
//   hidden dashboard is in none); while it is Regular, Ctrl+Q quits and Ctrl+W closes the
//   focused window, standing in for the application menu. Cut, copy, paste and select-all
//   are the webview's own shortcuts.

#include "zelk/page/page_assets.hpp"
#include "zelk/platform/platform_base.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;

namespace zelk::platform::gtk {

class WindowGtk;
class NotifierGtk;

enum class TrayKind {
    Auto,         // AppIndicator while a StatusNotifier host runs, else GtkStatusIcon
    AppIndicator, // StatusNotifierItem: a label and a menu, no click position
    StatusIcon,   // XEmbed GtkStatusIcon: clicks with the item's position
};

// Finds the page's file for a path on its origin; null when there is none.
using AssetLookup = std::function<const page::PageAsset*(std::string_view path)>;

struct GtkOptions {
    AssetLookup assets; // null: the embedded page bundle
    TrayKind tray = TrayKind::Auto;
};

class PlatformGtk final : public PlatformBase {
public:
    // Initialises GTK on the calling thread, which becomes the main thread. Null when no
    // display can be opened.
    static std::unique_ptr<PlatformGtk> create(GtkOptions options = {});
    ~PlatformGtk() override;

    Result<void> setActivationPolicy(ActivationPolicy policy) override;
    std::optional<Image> defaultWindowIcon() override;
    std::optional<std::filesystem::path> downloadsDir() override;
    Result<std::optional<std::string>> chooseFolder(const std::string& title) override;
    // The work area of the monitor nearest to the item's middle, in physical pixels.
    std::optional<Rect> workAreaAt(const Rect& itemRect) override;
    int run() override;
    void quit(int exitCode) override;
    Result<void> notify(const Notification& notification) override;

    ActivationPolicy activationPolicy() const { return policy_; }
    WebKitWebContext* webContext() const { return context_; }
    // Runs the GTK main loop until `done` answers true or `timeout` passes (tests).
    bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // The window whose webview is `view`, null when none.
    WindowGtk* windowOf(WebKitWebView* view);

protected:
    Result<std::unique_ptr<Window>> makeWindow(const WindowConfig& config) override;
    Result<std::shared_ptr<NativePanel>> makePanel(Window& window) override;
    Result<std::unique_ptr<StatusItem>> makeStatusItem(StatusItemConfig config) override;
    void closeWindow(Window& window) override;
    void wakeMainThread() override;

private:
    friend class WindowGtk;
    explicit PlatformGtk(GtkOptions options);
    void onDownloadStarted(WebKitDownload* download);
    void closed(WindowGtk& window);
    // The keyboard focus left a Zelk window; once the pending events have run, panels that
    // hide on deactivate hide when no Zelk window has it any more.
    void focusLeft();

    GtkOptions options_;
    WebKitWebContext* context_ = nullptr;
    ActivationPolicy policy_ = ActivationPolicy::Regular;
    std::mutex idleMutex_;
    unsigned idleSource_ = 0; // the queued wake-up, under idleMutex_
    std::atomic<bool> quitRequested_ = false;
    std::atomic<int> exitCode_ = 0;
    bool running_ = false;
    bool deactivationCheckQueued_ = false;
    std::unique_ptr<NotifierGtk> notifier_; // made at the first notification
};

} // namespace zelk::platform::gtk
