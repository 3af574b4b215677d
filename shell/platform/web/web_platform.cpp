/*
 * Presents browser tabs as windows, with a loopback server as the only link to the pages. Outgoing
 * messages are handed to the server under a window's label; incoming ones arrive through the
 * handler given to the server in start() and are dispatched to the main thread, where the window's
 * message handler answers them. Windows, webviews and status items keep a reference to the
 * platform and reach its server and output through it. start() must succeed before windows are
 * made or messages delivered.
 */
#include "zelk/platform/web/web_platform.hpp"

#include "zelk/core/utf8.hpp"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

namespace zelk::platform::web {

// Webview: the tabs showing this window's page.

WebWebview::WebWebview(WebPlatform& platform, std::string label, std::string url)
    : platform_(platform), label_(std::move(label)), url_(std::move(url)) {}

Result<void> WebWebview::load(const std::string& url) {
    // A tab loads its page itself; the address is only remembered.
    url_ = url;
    return {};
}

// Success means only that the message was handed to the server, not that a tab received it.
Result<void> WebWebview::deliver(const std::string& message) {
    if (!platform_.server_) {
        return Error{"cannot deliver to the page \"" + label_ + "\": web backend not started"};
    }
    platform_.server_->deliver(label_, message);
    return {};
}

void WebWebview::setMessageHandler(MessageHandler handler) {
    handler_ = std::move(handler);
}

void WebWebview::setDownloadHandler(DownloadHandler handler) {
    // The browser saves downloads itself.
    downloads_ = std::move(handler);
}

// Window: a browser tab.

WebWindow::WebWindow(WebPlatform& platform, WindowConfig config)
    : platform_(platform), config_(std::move(config)),
      webview_(platform, config_.label, config_.url), visible_(config_.visible) {}

Result<void> WebWindow::show() {
    // Set before the server check, so isVisible() returns true even after a show() that failed.
    visible_ = true;
    if (!platform_.server_) {
        return Error{"cannot show \"" + config_.label + "\": web backend not started"};
    }
    // Only a page can open or focus a tab: ask every open one.
    const std::string message = nlohmann::json{{"event", kShowWindowEvent},
                                               {"payload",
                                                {{"label", config_.label},
                                                 {"url", platform_.server_->address(config_.url)}}}}
                                    .dump();
    // Each window's label is only the delivery address here; the label in the payload names the
    // window to be shown and is the same in every copy.
    for (Window* window : platform_.windows()) {
        platform_.server_->deliver(window->label(), message);
    }
    return {};
}

// Changes only what isVisible() reports; the tab is not told.
Result<void> WebWindow::hide() {
    visible_ = false;
    return {};
}

Result<void> WebWindow::focus() {
    return {};
}

Result<bool> WebWindow::isVisible() {
    return visible_;
}

Result<bool> WebWindow::isMinimized() {
    return false;
}

// This is the configured size; resizing the browser does not change it.
Result<PhysicalSize> WebWindow::outerSize() {
    return PhysicalSize{static_cast<std::uint32_t>(config_.width),
                        static_cast<std::uint32_t>(config_.height)};
}

Result<PhysicalPosition> WebWindow::outerPosition() {
    return position_;
}

Result<void> WebWindow::setOuterPosition(PhysicalPosition position) {
    position_ = position;
    return {};
}

// Status item: its title is a line on standard output.

WebStatusItem::WebStatusItem(WebPlatform& platform, StatusItemConfig config)
    : platform_(platform), config_(std::move(config)) {}

// Repeating the current title prints nothing, and that includes the title from the config:
// starting from "A", setting "A" is silent and setting "B" prints a line. The title is stored as
// given, so the comparison is not affected by oneLine.
Result<void> WebStatusItem::setTitle(const std::string& title) {
    if (title != config_.title) {
        config_.title = title;
        platform_.printLine("title " + core::oneLine(title));
    }
    return {};
}

// Platform.

WebPlatform::WebPlatform(WebOptions options) : options_(options) {}

WebPlatform::~WebPlatform() {
    // The server goes first, because its request handler captures this platform and the work it
    // dispatches looks up windows.
    stop();
    clearRegistries();
}

Result<void> WebPlatform::start() {
    if (server_) {
        return {};
    }
    auto token = makeToken();
    if (!token.ok()) {
        return token.error();
    }
    ServerLimits limits = options_.limits;
    // The separate option replaces any answer timeout already set in limits.
    limits.answerTimeout = options_.answerTimeout;
    auto server = std::make_unique<LoopbackServer>(
        token.value(),
        [this](const std::string& label, std::string body, LoopbackServer::Reply reply) {
            answerOnMainThread(label, std::move(body), std::move(reply));
        },
        limits);
    auto port = server->start(options_.port);
    if (!port.ok()) {
        return port.error();
    }
    // Stored only once the port is bound. After a failure server_ stays null, so the other methods
    // keep reporting that the backend is not started and start() can be tried again.
    server_ = std::move(server);
    return {};
}

// The stopped server stays in server_, so the null checks elsewhere tell whether start()
// succeeded, not whether it is still serving.
void WebPlatform::stop() {
    if (server_) {
        server_->stop();
    }
}

Result<void> WebPlatform::setActivationPolicy(ActivationPolicy) {
    return {};
}

std::optional<Image> WebPlatform::defaultWindowIcon() {
    return std::nullopt;
}

std::optional<std::filesystem::path> WebPlatform::downloadsDir() {
    return std::nullopt;
}

// The server is needed already here, because the printed address comes from it. The line is
// printed even for a window configured as not visible.
Result<std::unique_ptr<Window>> WebPlatform::makeWindow(const WindowConfig& config) {
    if (!server_) {
        return Error{"cannot create the window \"" + config.label + "\": web backend not started"};
    }
    auto window = std::make_unique<WebWindow>(*this, config);
    printLine(config.label + " " + server_->address(config.url));
    return std::unique_ptr<Window>(std::move(window));
}

// The result is a success holding a null pointer, so callers must test the pointer too.
Result<std::shared_ptr<NativePanel>> WebPlatform::makePanel(Window&) {
    return std::shared_ptr<NativePanel>(); // tabs have no panels
}

Result<std::unique_ptr<StatusItem>> WebPlatform::makeStatusItem(StatusItemConfig config) {
    return std::unique_ptr<StatusItem>(std::make_unique<WebStatusItem>(*this, std::move(config)));
}

Result<void> WebPlatform::notify(const Notification& notification) {
    // A notification's own line breaks read as spaces on its one printed line.
    const auto spaced = [](std::string text) {
        std::replace_if(
            text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        return core::oneLine(text);
    };
    std::string line = "notify " + spaced(notification.title);
    // Without a body the line ends after the title, with no trailing ". ".
    if (!notification.body.empty()) {
        line += ". " + spaced(notification.body);
    }
    // Printed before the server check, so the notification reaches the output even when an error
    // is returned.
    printLine(line);
    if (!server_) {
        return Error{"cannot show the notification in the browser: web backend not started"};
    }
    // The page gets the original text, line breaks included. With the replace handler, invalid
    // UTF-8 becomes the replacement character; by default dump() would throw.
    const std::string message = nlohmann::json{{"event", kNotificationEvent},
                                               {"payload",
                                                {{"body", notification.body},
                                                 {"tag", notification.tag},
                                                 {"title", notification.title}}}}
                                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (Window* window : windows()) {
        server_->deliver(window->label(), message);
    }
    return {};
}

int WebPlatform::run() {
    adoptMainThread();
    return runLoop();
}

void WebPlatform::quit(int exitCode) {
    quitLoop(exitCode);
}

std::vector<std::string> WebPlatform::printAddresses() {
    std::vector<std::string> lines;
    if (!server_) {
        return lines;
    }
    for (Window* window : windows()) {
        // The cast relies on makeWindow creating nothing but WebWindow objects. The url is read
        // from the webview rather than the config, so an address changed by load() is the one
        // printed.
        auto* tab = static_cast<WebWindow*>(window);
        lines.push_back(
            core::oneLine(tab->label() + " " + server_->address(tab->webWebview().url())));
        printLine(lines.back());
    }
    return lines;
}

// True when at least one event stream is open; it does not say which window's page holds it.
bool WebPlatform::pagesMayListen() const {
    return server_ && server_->streamCount() > 0;
}

// The lock keeps lines from different threads from mixing, and the flush lets a reader on a pipe
// see each line at once. The stream in options_.out is not owned and must outlive its use here.
void WebPlatform::printLine(const std::string& line) {
    std::lock_guard lock(outMutex_);
    std::ostream& out = options_.out != nullptr ? *options_.out : std::cout;
    out << core::oneLine(line) << '\n' << std::flush;
}

// Returns without waiting for the answer. The work owns its label, body and reply, since it may
// run after the caller's arguments are gone. The callback given to the handler holds its own copy
// of reply, so the handler may answer after this work has finished.
void WebPlatform::answerOnMainThread(const std::string& label, std::string body,
                                     LoopbackServer::Reply reply) {
    dispatch([this, label, body = std::move(body), reply = std::move(reply)] {
        // Looked up when the work runs, not when the request arrives, so a window that has gone in
        // between is found missing here.
        auto* target = static_cast<WebWindow*>(window(label));
        const Webview::MessageHandler* handler =
            target != nullptr ? &target->webWebview().messageHandler() : nullptr;
        // Without a window or a handler the request is still answered, with an empty reply, so it
        // need not wait for the timeout.
        if (handler == nullptr || !*handler) {
            reply(std::nullopt);
            return;
        }
        (*handler)(body, [reply](std::string text) { reply(std::move(text)); });
    });
}

} // namespace zelk::platform::web
