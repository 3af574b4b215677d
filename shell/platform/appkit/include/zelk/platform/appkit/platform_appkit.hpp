#pragma once
// The macOS backend: AppKit windows with WKWebViews, a non-activating NSPanel made from the
// popover window in place, an NSStatusItem and the standard application menu. Built only
// on Apple platforms; this header is plain C++ so that main() can include it.
//
// The page is served from the origin "zelk://localhost" by a WKURLSchemeHandler; the bridge
// arrives through the script message handler "zelk" and answers go back through
// `window.__zelk.receive(...)`. Physical coordinates are points times one backing scale, that
// of the screen the status item is on, with the origin at the top-left of the primary screen
// (screen_space_appkit.hpp). The status item reports every click and shows no menu.
// Notifications go through UNUserNotificationCenter (notification_appkit.mm), inside Zelk.app
// only.
//
// Quitting (the Quit menu item, the Dock, a quit request from another application) ends
// `run`, which answers the exit code so that main() can shut down in order. Only when the
// user logs out, restarts or shuts down does AppKit end the process itself: the session-end
// handler runs first, off the main thread, and the process ends once it returns
// (quit_requests_appkit.hpp).

#include "zelk/platform/platform_base.hpp"

#include <functional>
#include <memory>

namespace zelk::platform::appkit {

struct AppKitState;

class AppKitPlatform final : public PlatformBase {
public:
    // Sets up the shared NSApplication, its delegate and the standard application menu.
    // Fails when not called on the process's main thread.
    static Result<std::unique_ptr<AppKitPlatform>> create();
    ~AppKitPlatform() override;

    AppKitPlatform(const AppKitPlatform&) = delete;
    AppKitPlatform& operator=(const AppKitPlatform&) = delete;

    void setSessionEndHandler(std::function<void()> handler) override;

    Result<void> setActivationPolicy(ActivationPolicy policy) override;
    std::optional<Image> defaultWindowIcon() override;
    std::optional<std::filesystem::path> downloadsDir() override;
    Result<std::optional<std::string>> chooseFolder(const std::string& title) override;
    // An NSSavePanel; a file the user agreed to replace is removed first, since a download
    // never writes over one.
    void askSavePath(const SaveQuestion& question, SaveAnswer answer) override;
    // Hides the application: AppKit activates the one the user came from.
    Result<void> yieldFocus() override;
    // The visible frame (less the menu bar and the Dock) of the item's screen.
    std::optional<Rect> workAreaAt(const Rect& itemRect) override;
    bool isMainThread() override;
    int run() override;
    void quit(int exitCode) override;
    Result<void> notify(const Notification& notification) override;

protected:
    Result<std::unique_ptr<Window>> makeWindow(const WindowConfig& config) override;
    Result<std::shared_ptr<NativePanel>> makePanel(Window& window) override;
    Result<std::unique_ptr<StatusItem>> makeStatusItem(StatusItemConfig config) override;
    void closeWindow(Window& window) override;
    void wakeMainThread() override;

private:
    AppKitPlatform();
    std::unique_ptr<AppKitState> state_;
};

} // namespace zelk::platform::appkit
