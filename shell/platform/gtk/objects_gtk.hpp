#pragma once
// The gtk backend's own objects, shared by its files only. Everything here lives on the
// main thread.

#include "zelk/platform/gtk/platform_gtk.hpp"

#include <deque>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;

namespace zelk::platform::gtk {

class PanelGtk;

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
    // Called by the platform for a download started by this page: asks the download handler,
    // then sets the destination or cancels the download when it answers.
    void decideDownload(WebKitDownload* download, const std::string& suggestedName);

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
    PanelGtk* panel() const { return panel_; }
    // Physical pixels per logical pixel on the window's monitor.
    int scale() const;
    // Closes for real, without asking the window-event handler again.
    void destroy();

private:
    friend class PanelGtk;
    friend class PlatformGtk;
    Result<void> alive(const char* operation) const;
    void build();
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
    PanelGtk* panel_ = nullptr; // set once converted; the platform keeps the panel
    bool minimized_ = false;
    int lastX_ = 0, lastY_ = 0, lastWidth_ = 0, lastHeight_ = 0;
    bool configured_ = false;
};

// The emulated panel. Its traits become window hints:
// - nonactivating: GTK has no application activation to spare; `show` maps the window
//   without taking the keyboard, and only `showAndMakeKey` presents it;
// - borderless: undecorated;
// - floating: kept above, with the utility role where the window is not on screen yet
//   (window managers keep such windows above and unframed);
// - joinsAllSpaces: sticky, on every workspace;
// - skipsWindowCycle: out of the task bar and the pager;
// - overFullScreen: nothing more than floating (a kept-above window already is);
// - hidesOnDeactivate: hidden once the keyboard focus has left every Zelk window.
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
    Result<void> fitContent() override;
    Result<void> applyTraits(const PanelTraits& traits) override;
    void setEventHandler(std::shared_ptr<PanelEventHandler> handler) override;

    const PanelTraits& traits() const { return traits_; }
    // The GtkWindow lost keyboard focus while shown.
    void resignedKey();

private:
    WindowGtk& window_;
    std::shared_ptr<PanelEventHandler> handler_;
    PanelTraits traits_{.hidesOnDeactivate = true}; // a fresh panel's, as on AppKit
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

// The tray item: on the tray path `requested`, or with Auto on the one the desktop offers
// now and later. Null when its icon cannot be written for the trays to read.
std::unique_ptr<StatusItemGtk> makeTrayItem(StatusItemConfig config, TrayKind requested);
bool appIndicatorBuilt();

// A template image (black with varying opacity) redrawn in `rgb`, alpha kept.
Image tintTemplate(const Image& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// A new pixbuf holding `image` (the caller owns the reference).
GdkPixbuf* pixbufOf(const Image& image);

// A time stamp that lets the window manager's focus-stealing prevention accept our focus
// request: the triggering event's time, else the X server's current time.
std::uint32_t focusTime(GtkWidget* window);

} // namespace zelk::platform::gtk
