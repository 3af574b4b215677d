#pragma once
// What every backend shares: the window and status-item registries, panel conversion's
// bookkeeping, the delivery of window events, and the main-thread dispatch queue. A backend
// supplies the creation hooks and the toolkit's way of waking its main thread.
//
// Threading: as the Platform contract says. `dispatch`, `isMainThread` and `quitLoop` are
// safe from any thread; everything else runs on the main thread.

#include "zelk/platform/platform.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelk::platform {

class PlatformBase : public Platform {
public:
    ~PlatformBase() override;

    // Windows, in creation order. A label is taken once; the window's page starts loading
    // in `makeWindow`.
    Result<Window*> createWindow(const WindowConfig& config) final;
    Window* window(std::string_view label) final;
    std::vector<Window*> windows() final;
    void setWindowEventHandler(WindowEventHandler handler) final;
    // Once per live window of this platform; `makePanel` does the toolkit's part.
    Result<std::shared_ptr<NativePanel>> convertToPanel(Window& window) final;

    // An identifier is taken once.
    Result<StatusItem*> createStatusItem(StatusItemConfig config) final;
    StatusItem* statusItem(std::string_view id) final;

    // No dialog: answers none at once. Backends that have one override it.
    void askSavePath(const SaveQuestion& question, SaveAnswer answer) override;
    // Nothing to do where the window system moves the focus itself.
    Result<void> yieldFocus() override;
    // None: backends that know their monitors say.
    std::optional<Rect> workAreaAt(const Rect& itemRect) override;

    // The steady clock.
    SteadyTime now() override;
    // The thread that constructed the platform, unless a backend adopts another.
    bool isMainThread() override;
    // Queues `work`; the main thread runs the queue in posting order.
    void dispatch(std::function<void()> work) final;
    // Ignored: a session's end comes as SIGTERM or ends `run`, unless a backend overrides
    // this because its toolkit ends the process itself.
    void setSessionEndHandler(std::function<void()> handler) override;

    // Backends report their toolkit's window events here. The handler never re-enters: an
    // event raised while it runs (hiding a window makes it lose focus) waits until it
    // returns, and a close request waiting so is decided then, `closeWindow` closing the
    // window when the handler let it close. Answers whether the close was prevented (a
    // waiting close counts as prevented for now).
    bool deliverWindowEvent(WindowEventKind kind, const std::string& label);

protected:
    PlatformBase();

    // The backend's window for `config`, its page loading. Errors say what failed.
    virtual Result<std::unique_ptr<Window>> makeWindow(const WindowConfig& config) = 0;
    // The toolkit's panel over `window`, which is a live window of this platform and no
    // panel yet; null when this backend has no panels.
    virtual Result<std::shared_ptr<NativePanel>> makePanel(Window& window) = 0;
    virtual Result<std::unique_ptr<StatusItem>> makeStatusItem(StatusItemConfig config) = 0;
    // Closes `window` for real after its close request was let through. Nothing by default.
    virtual void closeWindow(Window& window);
    // Asks the main thread to call `runDispatched` soon; called from any thread, once for
    // every batch of dispatched work. Nothing by default: `runLoop` wakes by itself.
    virtual void wakeMainThread();

    // Runs the work dispatched so far, in posting order; answers how much ran. A work that
    // throws is reported on standard error and the rest still runs.
    std::size_t runDispatched();
    // An event loop for backends without a toolkit loop: runs dispatched work until
    // `quitLoop`, then drops what is still queued. A quit before the loop runs makes it
    // return at once.
    int runLoop();
    void quitLoop(int exitCode);
    // Makes the calling thread the main thread.
    void adoptMainThread();

    // The panel made from `window`, null when it was never converted.
    NativePanel* panelOf(const Window& window) const;
    // Takes a closed window out of the registry; the object lives on, so pointers the
    // shell kept stay valid, and reports failures instead of crashing.
    void retireWindow(const Window& window);
    // Destroys every window, panel and status item now (backends call this first in their
    // destructor, while their toolkit is still up).
    void clearRegistries();

private:
    struct Entry {
        std::unique_ptr<Window> window;
        std::shared_ptr<NativePanel> panel;
    };
    Entry* liveEntry(const Window& window);

    std::vector<Entry> windows_;
    std::vector<Entry> retired_;
    std::vector<std::unique_ptr<StatusItem>> statusItems_;

    WindowEventHandler windowEventHandler_;
    bool delivering_ = false;
    std::deque<std::pair<WindowEventKind, std::string>> waitingEvents_;

    std::atomic<std::thread::id> mainThread_;
    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<std::function<void()>> queue_;
    bool wakeRequested_ = false;
    bool quitting_ = false;
    int exitCode_ = 0;
};

} // namespace zelk::platform
