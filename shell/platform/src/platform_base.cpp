#include "zelk/platform/platform_base.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace zelk::platform {

namespace {

void runOne(std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        // Nothing may unwind into the toolkit's loop.
        std::fprintf(stderr, "zelk: work dispatched to the main thread failed: %s\n", error.what());
    }
}

} // namespace

PlatformBase::PlatformBase() : mainThread_(std::this_thread::get_id()) {}

PlatformBase::~PlatformBase() {
    clearRegistries();
}

void PlatformBase::clearRegistries() {
    statusItems_.clear();
    // Panels first: they refer to their windows.
    for (auto* entries : {&windows_, &retired_}) {
        for (auto& entry : *entries) {
            entry.panel.reset();
        }
    }
    windows_.clear();
    retired_.clear();
}

void PlatformBase::askSavePath(const SaveQuestion&, SaveAnswer answer) {
    answer(std::nullopt);
}

Result<void> PlatformBase::yieldFocus() {
    return {};
}

void PlatformBase::setSessionEndHandler(std::function<void()>) {}

// ---- windows ----

Result<Window*> PlatformBase::createWindow(const WindowConfig& config) {
    if (window(config.label) != nullptr) {
        return Error{"a window labelled \"" + config.label + "\" already exists"};
    }
    auto made = makeWindow(config);
    if (!made) {
        return made.error();
    }
    windows_.push_back({std::move(made.value()), nullptr});
    return windows_.back().window.get();
}

Window* PlatformBase::window(std::string_view label) {
    for (const auto& entry : windows_) {
        if (entry.window->label() == label) {
            return entry.window.get();
        }
    }
    return nullptr;
}

std::vector<Window*> PlatformBase::windows() {
    std::vector<Window*> all;
    all.reserve(windows_.size());
    for (const auto& entry : windows_) {
        all.push_back(entry.window.get());
    }
    return all;
}

void PlatformBase::setWindowEventHandler(WindowEventHandler handler) {
    windowEventHandler_ = std::move(handler);
}

PlatformBase::Entry* PlatformBase::liveEntry(const Window& window) {
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [&](const Entry& entry) { return entry.window.get() == &window; });
    return found == windows_.end() ? nullptr : &*found;
}

Result<std::shared_ptr<NativePanel>> PlatformBase::convertToPanel(Window& window) {
    Entry* entry = liveEntry(window);
    if (entry == nullptr) {
        const bool closed =
            std::any_of(retired_.begin(), retired_.end(),
                        [&](const Entry& retired) { return retired.window.get() == &window; });
        return Error{"Failed to get NSWindow: \"" + window.label() + "\" " +
                     (closed ? "was closed" : "is not a window of this desktop")};
    }
    if (entry->panel) {
        return Error{"Failed to get NSWindow: \"" + window.label() + "\" is a panel already"};
    }
    auto made = makePanel(window);
    if (!made) {
        return made.error();
    }
    entry->panel = made.value();
    return made;
}

NativePanel* PlatformBase::panelOf(const Window& window) const {
    for (const auto* entries : {&windows_, &retired_}) {
        for (const auto& entry : *entries) {
            if (entry.window.get() == &window) {
                return entry.panel.get();
            }
        }
    }
    return nullptr;
}

void PlatformBase::retireWindow(const Window& window) {
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [&](const Entry& entry) { return entry.window.get() == &window; });
    if (found != windows_.end()) {
        retired_.push_back(std::move(*found));
        windows_.erase(found);
    }
}

void PlatformBase::closeWindow(Window&) {}

bool PlatformBase::deliverWindowEvent(WindowEventKind kind, const std::string& label) {
    if (!windowEventHandler_) {
        return false;
    }
    if (delivering_) {
        waitingEvents_.emplace_back(kind, label);
        return kind == WindowEventKind::CloseRequested;
    }
    delivering_ = true;
    WindowEvent event(kind, label);
    windowEventHandler_(event);
    while (!waitingEvents_.empty()) {
        auto [waitingKind, waitingLabel] = std::move(waitingEvents_.front());
        waitingEvents_.pop_front();
        WindowEvent later(waitingKind, waitingLabel);
        windowEventHandler_(later);
        if (waitingKind == WindowEventKind::CloseRequested && !later.closePrevented()) {
            if (Window* closing = window(waitingLabel)) {
                closeWindow(*closing);
            }
        }
    }
    delivering_ = false;
    return event.closePrevented();
}

// ---- status items ----

Result<StatusItem*> PlatformBase::createStatusItem(StatusItemConfig config) {
    if (statusItem(config.id) != nullptr) {
        return Error{"a status item \"" + config.id + "\" already exists"};
    }
    auto made = makeStatusItem(std::move(config));
    if (!made) {
        return made.error();
    }
    statusItems_.push_back(std::move(made.value()));
    return statusItems_.back().get();
}

StatusItem* PlatformBase::statusItem(std::string_view id) {
    for (const auto& item : statusItems_) {
        if (item->id() == id) {
            return item.get();
        }
    }
    return nullptr;
}

std::optional<Rect> PlatformBase::workAreaAt(const Rect&) {
    return std::nullopt;
}

// ---- clock and main thread ----

SteadyTime PlatformBase::now() {
    return std::chrono::steady_clock::now();
}

bool PlatformBase::isMainThread() {
    return std::this_thread::get_id() == mainThread_.load();
}

void PlatformBase::adoptMainThread() {
    mainThread_ = std::this_thread::get_id();
}

void PlatformBase::wakeMainThread() {}

void PlatformBase::dispatch(std::function<void()> work) {
    if (!work) {
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(work));
        wake = !std::exchange(wakeRequested_, true);
    }
    queueReady_.notify_one();
    if (wake) {
        wakeMainThread();
    }
}

std::size_t PlatformBase::runDispatched() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queueMutex_);
        batch.swap(queue_);
        wakeRequested_ = false;
    }
    for (auto& work : batch) {
        runOne(work);
    }
    return batch.size();
}

int PlatformBase::runLoop() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueReady_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
        if (quitting_) {
            break;
        }
        // One at a time, so that nothing runs after a quit.
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        wakeRequested_ = !queue_.empty();
        lock.unlock();
        runOne(work);
        work = nullptr;
        lock.lock();
    }
    // Work posted after the quit is dropped (outside the lock: it may own anything).
    std::deque<std::function<void()>> dropped;
    dropped.swap(queue_);
    wakeRequested_ = false;
    quitting_ = false;
    const int code = exitCode_;
    lock.unlock();
    dropped.clear();
    return code;
}

void PlatformBase::quitLoop(int exitCode) {
    {
        std::lock_guard lock(queueMutex_);
        quitting_ = true;
        exitCode_ = exitCode;
    }
    queueReady_.notify_all();
}

} // namespace zelk::platform
