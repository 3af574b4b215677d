/*
 * Simulates a desktop in memory: windows, a panel and status items change plain fields here
 * instead of calling a real toolkit. An operation the shell makes typically passes through
 * SimPlatform::record first, and its state changes only if that succeeds, so a simulated failure
 * leaves the old state in place. Key status lives in one string, keyWindow_, which windows and
 * panels move through makeKey, dropKey and resignKey; these also decide which notifications go
 * out. Test controls such as clickWindow and clickStatusItem enter from the user's side, run the
 * shell's callbacks synchronously and record nothing themselves. callsMutex_ guards the call log,
 * the failing names and the notifications, but not the desktop state.
 */
#include "zelk/platform/sim/sim_platform.hpp"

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

// Joins the traits that are on, in the fixed order below, so a recorded line does not depend on
// how the caller filled the struct. With only nonactivating and floating on, the result is
// "nonactivating,floating"; with none on it is empty and the call is recorded as "applyTraits()".
std::string traitNames(const PanelTraits& traits) {
    std::string names;
    for (auto [on, name] :
         {std::pair{traits.nonactivating, "nonactivating"},
          std::pair{traits.borderless, "borderless"}, std::pair{traits.floating, "floating"},
          std::pair{traits.joinsAllSpaces, "joinsAllSpaces"},
          std::pair{traits.skipsWindowCycle, "skipsWindowCycle"},
          std::pair{traits.overFullScreen, "overFullScreen"},
          std::pair{traits.hidesOnDeactivate, "hidesOnDeactivate"}}) {
        if (on) {
            names += names.empty() ? name : std::string(",") + name;
        }
    }
    return names;
}

} // namespace

// ---- webview ----

SimWebview::SimWebview(SimPlatform& platform, std::string label, std::string url)
    : platform_(platform), label_(std::move(label)), url_(std::move(url)) {}

Result<void> SimWebview::load(const std::string& url) {
    auto result = platform_.record(subject("webview", label_) + ".load", url);
    // A failed load keeps the previous address, so url() still names the last one that loaded.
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

// Without a handler the result is none, the same as when a handler has not replied yet; replies()
// tells a late reply apart.
std::optional<std::string> SimWebview::postFromPage(const std::string& text) {
    if (!messageHandler_) {
        return std::nullopt;
    }
    // Shared with the reply callback, which the handler may keep after this method has returned. A
    // late reply then writes to storage that still exists, but no longer changes the value already
    // returned.
    auto answer = std::make_shared<std::optional<std::string>>();
    messageHandler_(text, [this, answer](std::string reply) {
        // The copy has to be stored first, because the next statement moves the text out of
        // `reply`.
        replies_.push_back(reply);
        *answer = std::move(reply);
    });
    return *answer;
}

std::shared_ptr<const SimDownload> SimWebview::startDownload(const std::string& suggestedName) {
    auto download = std::make_shared<SimDownload>();
    download->suggestedName = suggestedName;
    if (!downloadHandler_) {
        // Answered with no destination is how a refusal looks; a download still waiting has
        // `answered` false.
        download->answered = true;
        return download;
    }
    // The callback and the returned pointer share one record, so a caller holding the result sees
    // a later answer appear in it.
    downloadHandler_(suggestedName, [download](std::optional<std::filesystem::path> destination) {
        download->answered = true;
        download->destination = std::move(destination);
    });
    return download;
}

// ---- window ----

SimWindow::SimWindow(SimPlatform& platform, WindowConfig config, PhysicalSize outerSize)
    : platform_(platform), config_(std::move(config)),
      webview_(platform, config_.label, config_.url), outerSize_(outerSize) {}

// Showing also restores a minimised window and takes key status, but leaves appActive_ alone; only
// focus() sets that. Both flags change before makeKey, so callbacks it triggers already see the
// window as visible.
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

// Changes neither visible_ nor minimized_, so focusing a hidden window makes it key while it stays
// hidden.
Result<void> SimWindow::focus() {
    auto result = platform_.record(subject("window", label()) + ".focus");
    if (result) {
        platform_.makeKey(label());
        platform_.appActive_ = true;
    }
    return result;
}

// The queries are recorded like the commands and can be made to fail, in which case the caller
// gets the error instead of the state.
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

// Only the stored position changes; no Moved event is delivered.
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

// Panel calls get their own prefix, so making "window(popover).hide" fail does not affect
// "panel(popover).hide", although both act on the same window.
Result<void> SimPanel::record(const std::string& call, const std::string& arguments) {
    return platform_.record(subject("panel", label()) + "." + call, arguments);
}

// Unlike SimWindow::show, this makes the window visible without taking key status; showAndMakeKey
// does both. The flag belongs to the underlying window, so the window and its panel agree on
// visibility.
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

Result<void> SimPanel::fitContent() {
    auto result = record("fitContent");
    if (result) {
        contentFitted_ = true;
    }
    return result;
}

// The traits are stored for tests to read and drive no behaviour here: hidesOnDeactivate, for
// instance, does not make activateOtherApplication hide the panel.
Result<void> SimPanel::applyTraits(const PanelTraits& traits) {
    auto result = record("applyTraits", traitNames(traits));
    if (result) {
        traits_ = traits;
    }
    return result;
}

void SimPanel::setEventHandler(std::shared_ptr<PanelEventHandler> handler) {
    (void)record("setEventHandler", handler ? "handler" : "none");
    // Installed even if the call was marked failing, since this method has no result through which
    // to report it.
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

SimPlatform::SimPlatform() = default;

// The registries are cleared here because windows, panels and status items hold a reference to
// this object. Its own members are destroyed before the base's destructor runs, so clearing there
// would come too late for anything that still uses them.
SimPlatform::~SimPlatform() {
    clearRegistries();
}

// The line is logged before the failure check, so a failing call still shows up in calls().
// Failures match on the name alone: after fail("notify"), a notification with any tag fails. The
// lock ends with this method, so callers can run callbacks afterwards without holding it.
Result<void> SimPlatform::record(const std::string& name, const std::string& arguments) {
    std::lock_guard lock(callsMutex_);
    calls_.push_back(name + "(" + arguments + ")");
    if (failing_.contains(name)) {
        return Error{name + " failed (simulated)"};
    }
    return {};
}

Result<void> SimPlatform::notify(const Notification& notification) {
    auto result = record("notify", notification.tag);
    if (result) {
        // record has already released this mutex, which is not recursive; taking it around both
        // steps would deadlock.
        std::lock_guard lock(callsMutex_);
        notifications_.push_back(notification);
    }
    return result;
}

std::vector<Notification> SimPlatform::notifications() const {
    std::lock_guard lock(callsMutex_);
    return notifications_;
}

std::vector<std::string> SimPlatform::calls() const {
    std::lock_guard lock(callsMutex_);
    return calls_;
}

// Clears only the log; names marked by fail() keep failing.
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

// The result of recording is ignored, so marking this call as failing has no effect on the icon
// returned. The same holds for downloadsDir.
std::optional<Image> SimPlatform::defaultWindowIcon() {
    (void)record("app.defaultWindowIcon");
    return defaultIcon_;
}

std::optional<std::filesystem::path> SimPlatform::downloadsDir() {
    (void)record("app.downloadsDir");
    return downloads_;
}

Result<std::optional<std::string>> SimPlatform::chooseFolder(const std::string& title) {
    // `failed` holds the outcome of recording, so `!failed` is the failure case.
    if (auto failed = record("app.chooseFolder", title); !failed) {
        return failed.error();
    }
    // There are two levels of optional: the outer one is empty until setFolderChoice is called,
    // the inner one is empty when the person cancels. Only the first case falls back to the base's
    // error; a cancel is a successful result without a path.
    if (!folderChoice_) {
        return PlatformBase::chooseFolder(title);
    }
    return *folderChoice_;
}

void SimPlatform::askSavePath(const SaveQuestion& question, SaveAnswer answer) {
    if (!record("app.askSavePath", question.suggestedName + "|" + question.message)) {
        // A simulated failure reaches the caller as a cancelled dialog. Either way the answer is
        // called exactly once, before this method returns.
        answer(std::nullopt);
        return;
    }
    answer(saveChoice_);
}

Result<void> SimPlatform::yieldFocus() {
    auto result = record("app.yieldFocus");
    if (result) {
        activateOtherApplication();
    }
    return result;
}

SteadyTime SimPlatform::now() {
    return now_;
}

Result<std::unique_ptr<Window>> SimPlatform::makeWindow(const WindowConfig& config) {
    if (auto result = record("app.createWindow", config.label); !result) {
        return result.error();
    }
    // Converts points to physical pixels, rounding halves away from zero: 360 points at scale 2.0
    // give 720, and 301 at 1.5 give 451.5, stored as 452. The scale is read at creation, so a
    // later setScaleFactor does not resize existing windows.
    auto physical = [this](double points) {
        return static_cast<std::uint32_t>(std::lround(points * scale_));
    };
    auto window = std::make_unique<SimWindow>(
        *this, config, PhysicalSize{physical(config.width), physical(config.height)});
    // An initially visible window is set up directly, without a recorded show. `focused` counts
    // only together with `visible`; a hidden window does not become key.
    if (config.visible) {
        window->visible_ = true;
        if (config.focused) {
            makeKey(config.label);
        }
    }
    return std::unique_ptr<Window>(std::move(window));
}

Result<std::shared_ptr<NativePanel>> SimPlatform::makePanel(Window& window) {
    if (auto result = record("app.convertToPanel", window.label()); !result) {
        return result.error();
    }
    // Lack of panel support is a success holding a null pointer, distinct from the error of a
    // failed conversion; callers must check for both.
    if (!panelsSupported_) {
        return std::shared_ptr<NativePanel>();
    }
    auto& sim = static_cast<SimWindow&>(window);
    sim.isPanel_ = true;
    return std::shared_ptr<NativePanel>(std::make_shared<SimPanel>(*this, sim));
}

Result<std::unique_ptr<StatusItem>> SimPlatform::makeStatusItem(StatusItemConfig config) {
    if (auto result = record("app.createStatusItem", config.id); !result) {
        return result.error();
    }
    return std::unique_ptr<StatusItem>(std::make_unique<SimStatusItem>(*this, std::move(config)));
}

bool SimPlatform::isMainThread() {
    // The exchange resets the flag as it reads it, so only one call answers false.
    if (std::exchange(offMainThread_, false)) {
        return false;
    }
    return PlatformBase::isMainThread();
}

std::size_t SimPlatform::runPending() {
    return runDispatched();
}

int SimPlatform::run() {
    return runLoop();
}

void SimPlatform::quit(int exitCode) {
    quitLoop(exitCode);
}

// An unknown id or an item without a callback is silently ignored.
void SimPlatform::clickStatusItem(const std::string& id, const StatusItemEvent& event) {
    auto* item = simStatusItem(id);
    if (item != nullptr && item->config_.onEvent) {
        item->config_.onEvent(event);
    }
}

void SimPlatform::setStatusItemShown(const std::string& id, bool shown) {
    auto* item = simStatusItem(id);
    if (item != nullptr && item->config_.onShownChanged) {
        item->config_.onShownChanged(shown);
    }
}

std::optional<Rect> SimPlatform::workAreaAt(const Rect&) {
    return workArea_;
}

bool SimPlatform::chooseMenuItem(const std::string& id, const std::string& label,
                                 const Rect& itemRect) {
    auto* item = simStatusItem(id);
    if (item == nullptr) {
        return false;
    }
    for (const MenuItem& entry : item->config_.menu) {
        // Entries with an empty label can't be chosen, even by passing an empty label. The first
        // match wins, and it counts as found even if it has no action.
        if (!entry.label.empty() && entry.label == label) {
            if (entry.action) {
                entry.action(itemRect);
            }
            return true;
        }
    }
    return false;
}

void SimPlatform::clickWindow(const std::string& label) {
    // Only a visible window can be clicked; for a hidden or unknown one nothing changes.
    if (auto* window = simWindow(label); window != nullptr && window->visible_) {
        makeKey(label);
        if (simPanel(label) == nullptr) {
            appActive_ = true; // a panel never activates the application
        }
    }
}

void SimPlatform::activateOtherApplication() {
    // Cleared before the key window resigns, so its callback already sees the application as
    // inactive.
    appActive_ = false;
    if (!keyWindow_.empty()) {
        resignKey(std::exchange(keyWindow_, ""));
    }
}

bool SimPlatform::requestClose(const std::string& label) {
    auto* window = simWindow(label);
    if (window == nullptr) {
        return false;
    }
    // A true result means a handler prevented the close, so the window stays alive.
    if (deliverWindowEvent(WindowEventKind::CloseRequested, label)) {
        return true;
    }
    closeWindow(*window);
    return false;
}

void SimPlatform::closeWindow(Window& window) {
    // Releases key status first so keyWindow_ does not go on naming a retired window. No FocusLost
    // is delivered for it.
    dropKey(window.label());
    retireWindow(window);
}

SimWindow* SimPlatform::simWindow(const std::string& label) {
    // The downcast holds because makeWindow creates only SimWindow objects; a null pointer stays
    // null.
    return static_cast<SimWindow*>(window(label));
}

SimPanel* SimPlatform::simPanel(const std::string& label) {
    auto* window = simWindow(label);
    return window != nullptr ? static_cast<SimPanel*>(panelOf(*window)) : nullptr;
}

SimStatusItem* SimPlatform::simStatusItem(const std::string& id) {
    return static_cast<SimStatusItem*>(statusItem(id));
}

// Asking for the key window again sends no events. If the panel "popover" is key and the window
// "dashboard" takes over, keyWindow_ goes from "popover" to empty, DidResignKey fires, keyWindow_
// becomes "dashboard" and Focused is delivered. A panel gaining key status gets no Focused event.
void SimPlatform::makeKey(const std::string& label) {
    if (keyWindow_ == label) {
        return;
    }
    // The former key window hears of it before the new one becomes key, as in AppKit.
    if (!keyWindow_.empty()) {
        // The exchange empties keyWindow_ before the notification runs. A callback that hides the
        // resigning window therefore finds nothing left to drop, and the name passed on is a
        // separate copy.
        resignKey(std::exchange(keyWindow_, ""));
    }
    keyWindow_ = label;
    if (simPanel(label) == nullptr) {
        deliverWindowEvent(WindowEventKind::Focused, label);
    }
}

// Does nothing unless `label` holds key status, so hiding some other window leaves the key window
// as it is.
void SimPlatform::dropKey(const std::string& label) {
    if (keyWindow_ == label) {
        keyWindow_.clear();
    }
}

void SimPlatform::resignKey(const std::string& label) {
    if (auto* panel = simPanel(label)) {
        // The local shared pointer keeps the handler alive while it fires, even if its callback
        // installs another one. A panel without a handler resigns silently and does not fall back
        // to FocusLost.
        if (auto handler = panel->eventHandler_) {
            handler->fire(PanelEventHandler::Slot::DidResignKey);
        }
        return;
    }
    deliverWindowEvent(WindowEventKind::FocusLost, label);
}

} // namespace zelk::platform::sim
