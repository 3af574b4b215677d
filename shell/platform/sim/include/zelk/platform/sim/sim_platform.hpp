#pragma once
// An in-process desktop for tests: windows with visible and key state, a panel that resigns
// key when another window takes it, a status item whose events tests inject and a steady
// clock tests move. Every call the shell makes is recorded as one line, for example
// "window(popover).setOuterPosition(650,52)" or "panel(popover).fitContent()", so tests can
// assert the order of a sequence where the order is the behaviour.
//
// Simplification: hiding the key window drops its key status silently; resign-key and
// focus-lost notifications come only when another window (or another application) takes
// key status.

#include "zelk/platform/platform_base.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zelk::platform::sim {

class SimPlatform;

// A download the page started, and the native side's answer once it came.
struct SimDownload {
    std::string suggestedName;
    bool answered = false;
    std::optional<std::filesystem::path> destination;
};

class SimWebview : public Webview {
public:
    SimWebview(SimPlatform& platform, std::string label, std::string url);

    const std::string& url() const override { return url_; }
    Result<void> load(const std::string& url) override;
    Result<void> deliver(const std::string& message) override;
    void setMessageHandler(MessageHandler handler) override;
    void setDownloadHandler(DownloadHandler handler) override;

    // Test controls: what the page would do.
    // Posts a bridge request; answers the reply if it came before the handler returned.
    // Every reply, early or late, is kept in replies().
    std::optional<std::string> postFromPage(const std::string& text);
    // Starts a download; the answer lands in the record when the native side gives it (a
    // page without a download handler is refused at once).
    std::shared_ptr<const SimDownload> startDownload(const std::string& suggestedName);
    const std::vector<std::string>& delivered() const { return delivered_; }
    const std::vector<std::string>& replies() const { return replies_; }

private:
    SimPlatform& platform_;
    std::string label_;
    std::string url_;
    std::vector<std::string> delivered_;
    std::vector<std::string> replies_;
    MessageHandler messageHandler_;
    DownloadHandler downloadHandler_;
};

class SimWindow : public Window {
public:
    SimWindow(SimPlatform& platform, WindowConfig config, PhysicalSize outerSize);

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

    // State as the simulated desktop sees it (no call is recorded).
    const WindowConfig& config() const { return config_; }
    bool visible() const { return visible_; }
    bool minimized() const { return minimized_; }
    PhysicalPosition position() const { return position_; }
    bool isPanel() const { return isPanel_; }
    void setMinimized(bool minimized) { minimized_ = minimized; }
    void setOuterSizeForTest(PhysicalSize size) { outerSize_ = size; }
    SimWebview& simWebview() { return webview_; }

private:
    friend class SimPanel;
    friend class SimPlatform;
    SimPlatform& platform_;
    WindowConfig config_;
    SimWebview webview_;
    bool visible_ = false;
    bool minimized_ = false;
    bool isPanel_ = false;
    PhysicalSize outerSize_;
    PhysicalPosition position_;
};

class SimPanel : public NativePanel {
public:
    SimPanel(SimPlatform& platform, SimWindow& window);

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
    bool contentFitted() const { return contentFitted_; }
    const std::shared_ptr<PanelEventHandler>& eventHandler() const { return eventHandler_; }

private:
    friend class SimPlatform;
    Result<void> record(const std::string& call, const std::string& arguments = "");
    SimPlatform& platform_;
    SimWindow& window_;
    PanelTraits traits_{.hidesOnDeactivate = true}; // a fresh panel's, as on AppKit
    bool contentFitted_ = false;
    std::shared_ptr<PanelEventHandler> eventHandler_;
};

class SimStatusItem : public StatusItem {
public:
    SimStatusItem(SimPlatform& platform, StatusItemConfig config);

    const std::string& id() const override { return config_.id; }
    Result<void> setTitle(const std::string& title) override;

    const StatusItemConfig& config() const { return config_; }
    const std::string& title() const { return config_.title; }

private:
    friend class SimPlatform;
    SimPlatform& platform_;
    StatusItemConfig config_;
};

class SimPlatform : public PlatformBase {
public:
    SimPlatform();
    ~SimPlatform() override;

    Result<void> setActivationPolicy(ActivationPolicy policy) override;
    std::optional<Image> defaultWindowIcon() override;
    std::optional<std::filesystem::path> downloadsDir() override;
    // Records "app.askSavePath(<suggested name>|<message>)" and answers the choice set by
    // setSaveDialogChoice at once.
    void askSavePath(const SaveQuestion& question, SaveAnswer answer) override;
    // Records "app.yieldFocus"; the application becomes inactive, its key window resigns.
    Result<void> yieldFocus() override;
    SteadyTime now() override;
    // The answer set by setFolderChoice; the base's "no chooser" error while none is set.
    Result<std::optional<std::string>> chooseFolder(const std::string& title) override;
    // The one set by setWorkArea, whatever the rectangle (not recorded).
    std::optional<Rect> workAreaAt(const Rect& itemRect) override;
    bool isMainThread() override;
    int run() override;
    void quit(int exitCode) override;
    // Recorded as "notify(<tag>)"; the notifications shown are kept in order.
    Result<void> notify(const Notification& notification) override;

    // Recorded calls, oldest first.
    std::vector<std::string> calls() const;
    void clearCalls();
    // Every later call recorded under `call` (without arguments, e.g.
    // "window(popover).outerSize") fails.
    void fail(const std::string& call);

    // Desktop set-up.
    void setScaleFactor(double scale) { scale_ = scale; } // physical pixels per point
    void setPanelsSupported(bool supported) { panelsSupported_ = supported; }
    void setDefaultWindowIcon(std::optional<Image> icon) { defaultIcon_ = std::move(icon); }
    void setDownloadsDir(std::optional<std::filesystem::path> dir) { downloads_ = std::move(dir); }
    // What the person picks in the folder chooser: a path, or none to cancel it.
    void setFolderChoice(std::optional<std::string> path) { folderChoice_ = std::move(path); }
    // What the user picks in the next save dialogs; none cancels.
    void setSaveDialogChoice(std::optional<std::filesystem::path> path) {
        saveChoice_ = std::move(path);
    }
    // None (the default): the desktop does not say where its work area is.
    void setWorkArea(std::optional<Rect> area) { workArea_ = area; }
    // Makes the next call of isMainThread() answer false (a call from another thread).
    void pretendOffMainThread() { offMainThread_ = true; }

    // The user and the clock.
    void advance(std::chrono::milliseconds elapsed) { now_ += elapsed; }
    void clickStatusItem(const std::string& id, const StatusItemEvent& event);
    // Chooses the entry labelled `label` of the item's menu, the item at `itemRect`;
    // answers whether there was one.
    bool chooseMenuItem(const std::string& id, const std::string& label, const Rect& itemRect);
    // The item came into a tray, or has had none for a while.
    void setStatusItemShown(const std::string& id, bool shown);
    // The user clicks into a window: it takes key status.
    void clickWindow(const std::string& label);
    // The user clicks another application or the desktop: the key window resigns.
    void activateOtherApplication();
    // The close button: answers whether the window is still alive.
    bool requestClose(const std::string& label);
    // Runs dispatched work on the calling thread; answers how many ran.
    std::size_t runPending();

    // Desktop state.
    ActivationPolicy activationPolicy() const { return policy_; }
    bool applicationActive() const { return appActive_; }
    const std::string& keyWindow() const { return keyWindow_; }
    SimWindow* simWindow(const std::string& label);
    SimPanel* simPanel(const std::string& label);
    SimStatusItem* simStatusItem(const std::string& id);
    std::vector<Notification> notifications() const;

protected:
    Result<std::unique_ptr<Window>> makeWindow(const WindowConfig& config) override;
    Result<std::shared_ptr<NativePanel>> makePanel(Window& window) override;
    Result<std::unique_ptr<StatusItem>> makeStatusItem(StatusItemConfig config) override;
    void closeWindow(Window& window) override;

private:
    friend class SimWindow;
    friend class SimPanel;
    friend class SimWebview;
    std::optional<std::optional<std::string>> folderChoice_;
    friend class SimStatusItem;

    // Records `call` (with arguments); fails when `name` was marked failing.
    Result<void> record(const std::string& name, const std::string& arguments = "");
    void makeKey(const std::string& label);
    void resignKey(const std::string& label);
    void dropKey(const std::string& label);

    mutable std::mutex callsMutex_;
    std::vector<std::string> calls_;
    std::set<std::string> failing_;
    std::vector<Notification> notifications_; // under callsMutex_

    ActivationPolicy policy_ = ActivationPolicy::Regular; // a fresh process is regular
    bool appActive_ = false;
    std::string keyWindow_;
    double scale_ = 2.0;
    bool panelsSupported_ = true;
    bool offMainThread_ = false;
    std::optional<Image> defaultIcon_;
    std::optional<std::filesystem::path> downloads_;
    std::optional<std::filesystem::path> saveChoice_;
    std::optional<Rect> workArea_;
    SteadyTime now_{std::chrono::hours(1)};
};

} // namespace zelk::platform::sim
