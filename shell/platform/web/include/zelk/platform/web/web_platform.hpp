#pragma once
// The web backend: the desktop mapped onto a browser. Windows are browser tabs showing the
// embedded page from a loopback server; the status item's title goes to standard output as
// "title <text>"; creating a window prints "<label> <address>", the address carrying the
// per-launch token. Showing a window sends the pages the event "window://show" with
// {"label", "url"}, so that an open page can open or focus that tab. A notification is the
// line "notify <title>. <body>" and the event "notification://show" with {"body", "tag",
// "title"}, which a page with the browser's permission shows as a notification.
//
// No panels, no window events, no activation policy: those calls succeed and do nothing.
//
// Every printed line is one line: control characters in what it carries (a title set by a
// page, say) are replaced, so nothing can forge another "dashboard <address>" line.

#include "zelk/platform/platform_base.hpp"
#include "zelk/platform/web/loopback_server.hpp"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::platform::web {

inline constexpr const char* kShowWindowEvent = "window://show";
inline constexpr const char* kNotificationEvent = "notification://show";

struct WebOptions {
    int port = 0; // 0: a free one
    // Where the address and title lines go, each flushed; standard output when null.
    std::ostream* out = nullptr;
    // How long a bridge request may wait for the main thread's answer.
    std::chrono::milliseconds answerTimeout{30'000};
    // The loopback server's limits (its answerTimeout is the one above).
    ServerLimits limits;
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

class WebPlatform final : public PlatformBase {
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
    // The thread that calls `run` becomes the main thread.
    int run() override;
    void quit(int exitCode) override;
    Result<void> notify(const Notification& notification) override;
    // Prints the window lines ("popover <address>", ...) again and answers them.
    std::vector<std::string> printAddresses() override;
    // While no tab has its event stream open, an event reaches nobody.
    bool pagesMayListen() const override;

protected:
    Result<std::unique_ptr<Window>> makeWindow(const WindowConfig& config) override;
    Result<std::shared_ptr<NativePanel>> makePanel(Window& window) override;
    Result<std::unique_ptr<StatusItem>> makeStatusItem(StatusItemConfig config) override;

private:
    friend class WebWebview;
    friend class WebWindow;
    friend class WebStatusItem;

    void printLine(const std::string& line);
    // A bridge request from the server thread, answered on the main thread.
    void answerOnMainThread(const std::string& label, std::string body,
                            LoopbackServer::Reply reply);

    WebOptions options_;
    std::unique_ptr<LoopbackServer> server_;
    std::mutex outMutex_;
};

} // namespace zelk::platform::web
