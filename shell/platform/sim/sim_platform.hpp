#pragma once
// An in-process desktop for tests: windows with visible and key state, a panel that resigns
// key when another window takes it, a status item whose events tests inject and a steady
// clock tests move. Every call the shell makes is recorded as one line, for example
// "window(popover).setOuterPosition(650,52)" or "panel(popover).setLevel(101)", so tests can
// assert exact sequences.
//
// Simplification: hiding the key window drops its key status silently; resign-key and
// focus-lost notifications come only when another window (or another application) takes
// key status.

#include "shell/platform/platform.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zelk::platform::sim {

class SimPlatform;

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
    std::optional<std::string> postFromPage(const std::string& text);
    // Starts a download; answers the path the native side chose, none when refused.
    std::optional<std::filesystem::path> startDownload(const std::string& suggestedName);
    const std::vector<std::string>& delivered() const { return delivered_; }

private:
    SimPlatform& platform_;
    std::string label_;
    std::string url_;
    std::vector<std::string> delivered_;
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
    Result<void> setSubviewAutoresizingMask(std::uint64_t mask) override;
    Result<void> setStyleMask(std::uint64_t mask) override;
    Result<void> setLevel(std::int64_t level) override;
    Result<void> setCollectionBehaviour(std::uint64_t behaviour) override;
    Result<void> setHidesOnDeactivate(bool hides) override;
    void setEventHandler(std::shared_ptr<PanelEventHandler> handler) override;

    std::uint64_t styleMask() const { return styleMask_; }
    std::int64_t level() const { return level_; }
    std::uint64_t collectionBehaviour() const { return collectionBehaviour_; }
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    std::uint64_t subviewAutoresizingMask() const { return subviewAutoresizingMask_; }
    const std::shared_ptr<PanelEventHandler>& eventHandler() const { return eventHandler_; }

private:
    friend class SimPlatform;
    Result<void> record(const std::string& call);
    SimPlatform& platform_;
    SimWindow& window_;
    std::uint64_t styleMask_ = 15; // titled, closable, miniaturizable, resizable
    std::int64_t level_ = 0;
    std::uint64_t collectionBehaviour_ = 0;
    bool hidesOnDeactivate_ = true; // NSPanel's default
    std::uint64_t subviewAutoresizingMask_ = 0;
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

class SimPlatform : public Platform {
public:
    SimPlatform();
    ~SimPlatform() override;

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
    // Makes the next call of isMainThread() answer false (a call from another thread).
    void pretendOffMainThread() { offMainThread_ = true; }

    // The user and the clock.
    void advance(std::chrono::milliseconds elapsed) { now_ += elapsed; }
    void clickStatusItem(const std::string& id, const StatusItemEvent& event);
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
    std::size_t windowEventCount() const { return windowEvents_; }

private:
    friend class SimWindow;
    friend class SimPanel;
    friend class SimWebview;
    friend class SimStatusItem;

    // Records `call` (with arguments); fails when `name` was marked failing.
    Result<void> record(const std::string& name, const std::string& arguments = "");
    void makeKey(const std::string& label);
    void resignKey(const std::string& label);
    void dropKey(const std::string& label);
    void sendWindowEvent(WindowEventKind kind, const std::string& label, bool* prevented);

    mutable std::mutex callsMutex_;
    std::vector<std::string> calls_;
    std::set<std::string> failing_;

    std::vector<std::unique_ptr<SimWindow>> windows_;
    std::map<std::string, std::shared_ptr<SimPanel>> panels_;
    std::vector<std::unique_ptr<SimStatusItem>> statusItems_;
    WindowEventHandler windowEventHandler_;
    std::size_t windowEvents_ = 0;

    ActivationPolicy policy_ = ActivationPolicy::Regular; // a fresh process is regular
    bool appActive_ = false;
    std::string keyWindow_;
    double scale_ = 2.0;
    bool panelsSupported_ = true;
    bool offMainThread_ = false;
    std::optional<Image> defaultIcon_;
    std::optional<std::filesystem::path> downloads_;
    SteadyTime now_{std::chrono::hours(1)};

    std::thread::id mainThread_;
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<std::function<void()>> queue_;
    bool quitting_ = false;
    int exitCode_ = 0;
};

} // namespace zelk::platform::sim
