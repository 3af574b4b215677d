#pragma once
// The web backend: the desktop mapped onto a browser. Windows are browser tabs showing the
// embedded page from a loopback server; the status item's title goes to standard output as
// "title <text>"; creating a window prints "<label> <address>", the address carrying the
// per-launch token. Showing a window sends the pages the event "window://show" with
// {"label", "url"}, so that an open page can open or focus that tab.
//
// No panels, no window events, no activation policy: those calls succeed and do nothing.

#include "shell/platform/platform.hpp"
#include "shell/platform/web/loopback_server.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelk::platform::web {

inline constexpr const char* kShowWindowEvent = "window://show";

struct WebOptions {
    int port = 0; // 0: a free one
    // Where the address and title lines go, each flushed; standard output when null.
    std::ostream* out = nullptr;
    // How long a bridge request may wait for the main thread's answer.
    std::chrono::milliseconds answerTimeout{30'000};
};

class WebPlatform;

class WebWebview final : public Webview {
public:
    WebWebview(WebPlatform& platform, std::string label, std::string url);
    const std::string& url() const override { return url_; }
    Result<void> load(const std::string& url) override;
    Result<void> deliver(const std::string& message) override;
    void setMessageHandler(MessageHandler handler) override;
    void setDownloadHandler(DownloadHandler handler) override;

    const MessageHandler& messageHandler() const { return handler_; }

private:
    WebPlatform& platform_;
    std::string label_;
    std::string url_;
    MessageHandler handler_;
    DownloadHandler downloads_;
};

class WebWindow final : public Window {
public:
    WebWindow(WebPlatform& platform, WindowConfig config);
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
    WebWebview& webWebview() { return webview_; }

private:
    WebPlatform& platform_;
    WindowConfig config_;
    WebWebview webview_;
    bool visible_ = false;
    PhysicalPosition position_;
};

class WebStatusItem final : public StatusItem {
public:
    WebStatusItem(WebPlatform& platform, StatusItemConfig config);
    const std::string& id() const override { return config_.id; }
    Result<void> setTitle(const std::string& title) override;
    const std::string& title() const { return config_.title; }

private:
    WebPlatform& platform_;
    StatusItemConfig config_;
};

class WebPlatform final : public Platform {
public:
    explicit WebPlatform(WebOptions options = {});
    ~WebPlatform() override;

    // Binds the loopback server and starts serving. Before any window is created.
    Result<void> start();
    // Ends the server and its event streams (also done by the destructor).
    void stop();
    LoopbackServer& server() { return *server_; }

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

private:
    friend class WebWebview;
    friend class WebWindow;
    friend class WebStatusItem;

    void printLine(const std::string& line);
    // A server thread's bridge request, answered on the main thread.
    std::optional<std::string> answerOnMainThread(const std::string& label,
                                                  const std::string& body);

    WebOptions options_;
    std::unique_ptr<LoopbackServer> server_;
    std::mutex outMutex_;

    // Main thread only.
    std::vector<std::unique_ptr<WebWindow>> windows_;
    std::vector<std::unique_ptr<WebStatusItem>> statusItems_;
    WindowEventHandler windowEvents_;

    // Event loop.
    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::deque<std::function<void()>> queue_;
    bool quitting_ = false;
    int exitCode_ = 0;
    std::atomic<std::thread::id> mainThread_;
    std::atomic<bool> running_ = false;
};

} // namespace zelk::platform::web
