#include "shell/platform/sim/sim_platform.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelk::platform::sim {

namespace {

std::string subject(const char* kind, const std::string& name) {
    return std::string(kind) + "(" + name + ")";
}

const char* policyName(ActivationPolicy policy) {
    return policy == ActivationPolicy::Regular ? "regular" : "accessory";
}

} // namespace

// ---- webview ----

SimWebview::SimWebview(SimPlatform& platform, std::string label, std::string url)
    : platform_(platform), label_(std::move(label)), url_(std::move(url)) {}

Result<void> SimWebview::load(const std::string& url) {
    auto result = platform_.record(subject("webview", label_) + ".load", url);
    if (result) {
        url_ = url;
    }
    return result;
}

Result<void> SimWebview::deliver(const std::string& message) {
    auto result = platform_.record(subject("webview", label_) + ".deliver", message);
    if (result) {
        delivered_.push_back(message);
    }
    return result;
}

void SimWebview::setMessageHandler(MessageHandler handler) {
    messageHandler_ = std::move(handler);
}

void SimWebview::setDownloadHandler(DownloadHandler handler) {
    downloadHandler_ = std::move(handler);
}

std::optional<std::string> SimWebview::postFromPage(const std::string& text) {
    if (!messageHandler_) {
        return std::nullopt;
    }
    auto answer = std::make_shared<std::optional<std::string>>();
    messageHandler_(text, [answer](std::string reply) { *answer = std::move(reply); });
    return *answer;
}

std::optional<std::filesystem::path> SimWebview::startDownload(const std::string& suggestedName) {
    if (!downloadHandler_) {
        return std::nullopt;
    }
    return downloadHandler_(suggestedName);
}

// ---- window ----

SimWindow::SimWindow(SimPlatform& platform, WindowConfig config, PhysicalSize outerSize)
    : platform_(platform), config_(std::move(config)),
      webview_(platform, config_.label, config_.url), outerSize_(outerSize) {}

Result<void> SimWindow::show() {
    auto result = platform_.record(subject("window", label()) + ".show");
    if (result) {
        visible_ = true;
        minimized_ = false;
        platform_.makeKey(label());
    }
    return result;
}

Result<void> SimWindow::hide() {
    auto result = platform_.record(subject("window", label()) + ".hide");
    if (result) {
        visible_ = false;
        platform_.dropKey(label());
    }
    return result;
}

Result<void> SimWindow::focus() {
    auto result = platform_.record(subject("window", label()) + ".focus");
    if (result) {
        platform_.makeKey(label());
        platform_.appActive_ = true;
    }
    return result;
}

Result<bool> SimWindow::isVisible() {
    if (auto result = platform_.record(subject("window", label()) + ".isVisible"); !result) {
        return result.error();
    }
    return visible_;
}

Result<bool> SimWindow::isMinimized() {
    if (auto result = platform_.record(subject("window", label()) + ".isMinimized"); !result) {
        return result.error();
    }
    return minimized_;
}

Result<PhysicalSize> SimWindow::outerSize() {
    if (auto result = platform_.record(subject("window", label()) + ".outerSize"); !result) {
        return result.error();
    }
    return outerSize_;
}

Result<PhysicalPosition> SimWindow::outerPosition() {
    if (auto result = platform_.record(subject("window", label()) + ".outerPosition"); !result) {
        return result.error();
    }
    return position_;
}

Result<void> SimWindow::setOuterPosition(PhysicalPosition position) {
    auto result = platform_.record(subject("window", label()) + ".setOuterPosition",
                                   std::to_string(position.x) + "," + std::to_string(position.y));
    if (result) {
        position_ = position;
    }
    return result;
}

// ---- panel ----

SimPanel::SimPanel(SimPlatform& platform, SimWindow& window)
    : platform_(platform), window_(window) {}

Result<void> SimPanel::record(const std::string& call) {
    auto open = call.find('(');
    return platform_.record(
        subject("panel", label()) + "." + call.substr(0, open),
        open == std::string::npos ? "" : call.substr(open + 1, call.size() - open - 2));
}

Result<void> SimPanel::show() {
    auto result = record("show");
    if (result) {
        window_.visible_ = true;
    }
    return result;
}

Result<void> SimPanel::hide() {
    auto result = record("hide");
    if (result) {
        window_.visible_ = false;
        platform_.dropKey(label());
    }
    return result;
}

Result<bool> SimPanel::isVisible() {
    if (auto result = record("isVisible"); !result) {
        return result.error();
    }
    return window_.visible_;
}

Result<void> SimPanel::showAndMakeKey() {
    auto result = record("showAndMakeKey");
    if (result) {
        window_.visible_ = true;
        platform_.makeKey(label());
    }
    return result;
}

Result<void> SimPanel::setSubviewAutoresizingMask(std::uint64_t mask) {
    auto result = record("setSubviewAutoresizingMask(" + std::to_string(mask) + ")");
    if (result) {
        subviewAutoresizingMask_ = mask;
    }
    return result;
}

Result<void> SimPanel::setStyleMask(std::uint64_t mask) {
    auto result = record("setStyleMask(" + std::to_string(mask) + ")");
    if (result) {
        styleMask_ = mask;
    }
    return result;
}

Result<void> SimPanel::setLevel(std::int64_t level) {
    auto result = record("setLevel(" + std::to_string(level) + ")");
    if (result) {
        level_ = level;
    }
    return result;
}

Result<void> SimPanel::setCollectionBehaviour(std::uint64_t behaviour) {
    auto result = record("setCollectionBehaviour(" + std::to_string(behaviour) + ")");
    if (result) {
        collectionBehaviour_ = behaviour;
    }
    return result;
}

Result<void> SimPanel::setHidesOnDeactivate(bool hides) {
    auto result = record(std::string("setHidesOnDeactivate(") + (hides ? "true" : "false") + ")");
    if (result) {
        hidesOnDeactivate_ = hides;
    }
    return result;
}

void SimPanel::setEventHandler(std::shared_ptr<PanelEventHandler> handler) {
    (void)record(std::string("setEventHandler(") + (handler ? "handler" : "none") + ")");
    eventHandler_ = std::move(handler);
}

// ---- status item ----

SimStatusItem::SimStatusItem(SimPlatform& platform, StatusItemConfig config)
    : platform_(platform), config_(std::move(config)) {}

Result<void> SimStatusItem::setTitle(const std::string& title) {
    auto result = platform_.record(subject("statusItem", id()) + ".setTitle", title);
    if (result) {
        config_.title = title;
    }
    return result;
}

// ---- platform ----

SimPlatform::SimPlatform() : mainThread_(std::this_thread::get_id()) {}

SimPlatform::~SimPlatform() = default;

Result<void> SimPlatform::record(const std::string& name, const std::string& arguments) {
    std::lock_guard lock(callsMutex_);
    calls_.push_back(name + "(" + arguments + ")");
    if (failing_.contains(name)) {
        return Error{name + " failed (simulated)"};
    }
    return {};
}

std::vector<std::string> SimPlatform::calls() const {
    std::lock_guard lock(callsMutex_);
    return calls_;
}

void SimPlatform::clearCalls() {
    std::lock_guard lock(callsMutex_);
    calls_.clear();
}

void SimPlatform::fail(const std::string& call) {
    std::lock_guard lock(callsMutex_);
    failing_.insert(call);
}

Result<void> SimPlatform::setActivationPolicy(ActivationPolicy policy) {
    auto result = record("app.setActivationPolicy", policyName(policy));
    if (result) {
        policy_ = policy;
    }
    return result;
}

std::optional<Image> SimPlatform::defaultWindowIcon() {
    (void)record("app.defaultWindowIcon");
    return defaultIcon_;
}

std::optional<std::filesystem::path> SimPlatform::downloadsDir() {
    (void)record("app.downloadsDir");
    return downloads_;
}

SteadyTime SimPlatform::now() {
    return now_;
}

Result<Window*> SimPlatform::createWindow(const WindowConfig& config) {
    if (auto result = record("app.createWindow", config.label); !result) {
        return result.error();
    }
    if (simWindow(config.label) != nullptr) {
        return Error{"a window labelled \"" + config.label + "\" already exists"};
    }
    auto physical = [this](double points) {
        return static_cast<std::uint32_t>(std::lround(points * scale_));
    };
    auto window = std::make_unique<SimWindow>(
        *this, config, PhysicalSize{physical(config.width), physical(config.height)});
    auto* raw = window.get();
    windows_.push_back(std::move(window));
    if (config.visible) {
        raw->visible_ = true;
        if (config.focused) {
            makeKey(config.label);
        }
    }
    return raw;
}

Window* SimPlatform::window(std::string_view label) {
    for (auto& window : windows_) {
        if (window->label() == label) {
            return window.get();
        }
    }
    return nullptr;
}

std::vector<Window*> SimPlatform::windows() {
    std::vector<Window*> all;
    for (auto& window : windows_) {
        all.push_back(window.get());
    }
    return all;
}

void SimPlatform::setWindowEventHandler(WindowEventHandler handler) {
    windowEventHandler_ = std::move(handler);
}

Result<std::shared_ptr<NativePanel>> SimPlatform::convertToPanel(Window& window) {
    if (auto result = record("app.convertToPanel", window.label()); !result) {
        return result.error();
    }
    if (!panelsSupported_) {
        return std::shared_ptr<NativePanel>();
    }
    auto* sim = simWindow(window.label());
    if (sim == nullptr || sim->isPanel_) {
        return Error{"Failed to get NSWindow: \"" + window.label() + "\" is not a plain window"};
    }
    auto panel = std::make_shared<SimPanel>(*this, *sim);
    sim->isPanel_ = true;
    panels_[window.label()] = panel;
    return std::shared_ptr<NativePanel>(panel);
}

Result<StatusItem*> SimPlatform::createStatusItem(StatusItemConfig config) {
    if (auto result = record("app.createStatusItem", config.id); !result) {
        return result.error();
    }
    if (simStatusItem(config.id) != nullptr) {
        return Error{"a status item \"" + config.id + "\" already exists"};
    }
    statusItems_.push_back(std::make_unique<SimStatusItem>(*this, std::move(config)));
    return statusItems_.back().get();
}

StatusItem* SimPlatform::statusItem(std::string_view id) {
    for (auto& item : statusItems_) {
        if (item->id() == id) {
            return item.get();
        }
    }
    return nullptr;
}

bool SimPlatform::isMainThread() {
    if (std::exchange(offMainThread_, false)) {
        return false;
    }
    return std::this_thread::get_id() == mainThread_;
}

void SimPlatform::dispatch(std::function<void()> work) {
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(work));
    }
    queueReady_.notify_one();
}

std::size_t SimPlatform::runPending() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) {
                return ran;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        ++ran;
    }
}

int SimPlatform::run() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueReady_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
        if (queue_.empty()) {
            quitting_ = false;
            return exitCode_;
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

void SimPlatform::quit(int exitCode) {
    {
        std::lock_guard lock(queueMutex_);
        quitting_ = true;
        exitCode_ = exitCode;
    }
    queueReady_.notify_one();
}

void SimPlatform::clickStatusItem(const std::string& id, const StatusItemEvent& event) {
    auto* item = simStatusItem(id);
    if (item != nullptr && item->config_.onEvent) {
        item->config_.onEvent(event);
    }
}

void SimPlatform::clickWindow(const std::string& label) {
    if (auto* window = simWindow(label); window != nullptr && window->visible_) {
        makeKey(label);
        if (!panels_.contains(label)) {
            appActive_ = true; // a panel never activates the application
        }
    }
}

void SimPlatform::activateOtherApplication() {
    appActive_ = false;
    if (!keyWindow_.empty()) {
        resignKey(std::exchange(keyWindow_, ""));
    }
}

bool SimPlatform::requestClose(const std::string& label) {
    if (simWindow(label) == nullptr) {
        return false;
    }
    bool prevented = false;
    sendWindowEvent(WindowEventKind::CloseRequested, label, &prevented);
    if (prevented) {
        return true;
    }
    dropKey(label);
    panels_.erase(label);
    std::erase_if(windows_, [&](const auto& window) { return window->label() == label; });
    return false;
}

SimWindow* SimPlatform::simWindow(const std::string& label) {
    return static_cast<SimWindow*>(window(label));
}

SimPanel* SimPlatform::simPanel(const std::string& label) {
    auto found = panels_.find(label);
    return found == panels_.end() ? nullptr : found->second.get();
}

SimStatusItem* SimPlatform::simStatusItem(const std::string& id) {
    return static_cast<SimStatusItem*>(statusItem(id));
}

void SimPlatform::makeKey(const std::string& label) {
    if (keyWindow_ == label) {
        return;
    }
    // The former key window hears of it before the new one becomes key, as in AppKit.
    if (!keyWindow_.empty()) {
        resignKey(std::exchange(keyWindow_, ""));
    }
    keyWindow_ = label;
    if (!panels_.contains(label)) {
        sendWindowEvent(WindowEventKind::Focused, label, nullptr);
    }
}

void SimPlatform::dropKey(const std::string& label) {
    if (keyWindow_ == label) {
        keyWindow_.clear();
    }
}

void SimPlatform::resignKey(const std::string& label) {
    if (auto panel = panels_.find(label); panel != panels_.end()) {
        if (auto handler = panel->second->eventHandler_) {
            handler->fire(PanelEventHandler::Slot::DidResignKey);
        }
        return;
    }
    sendWindowEvent(WindowEventKind::FocusLost, label, nullptr);
}

void SimPlatform::sendWindowEvent(WindowEventKind kind, const std::string& label, bool* prevented) {
    ++windowEvents_;
    if (!windowEventHandler_) {
        return;
    }
    WindowEvent event(kind, label);
    windowEventHandler_(event);
    if (prevented != nullptr) {
        *prevented = event.closePrevented();
    }
}

} // namespace zelk::platform::sim
