#pragma once
// The platform layer: everything the portable shell needs from a desktop toolkit.
//
// Backends: sim (tests), web (loopback HTTP; windows are browser tabs), gtk (GTK 3 +
// WebKitGTK + tray), appkit (macOS). Each builds on PlatformBase (platform_base.hpp), which
// keeps the registries and the main-thread queue, maps the rest onto its toolkit and holds
// no behaviour the portable shell could hold.
//
// Contracts for every backend:
// - Thread affinity: every call on Platform, Window, Webview, NativePanel and StatusItem
//   happens on the main thread (the thread that runs `run`), except `dispatch`,
//   `isMainThread` and `now`, which any thread may call. Every callback the backend makes
//   (window events, status-item events, panel slots, webview messages and replies,
//   download requests, dispatched work) runs on the main thread.
// - Ordering: dispatched work runs in the order it was posted; events of one source are
//   delivered in the order they happened; callbacks never re-enter while one of the same
//   source is running.
// - Failures come back as errors, never as exceptions; objects returned by reference or
//   pointer live as long as the Platform.
// - Windows are created hidden or shown as their config says and are never destroyed by
//   the backend while a close request is prevented. The page starts loading at creation.
// - Once a window is converted into a panel, its focus loss is reported only through the
//   panel's DidResignKey slot, no longer as a FocusLost window event.
// - The backend installs the toolkit's standard application menu (application, File,
//   Edit, View, Window, Help; Quit and the Edit items working); it is visible only while
//   the activation policy is Regular.

#include "zelk/platform/panel.hpp"
#include "zelk/platform/status_item.hpp"
#include "zelk/platform/types.hpp"
#include "zelk/platform/window.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::platform {

// Why the user is asked where to save a file, and the name offered.
struct SaveQuestion {
    std::string message;
    std::string suggestedName;
};

class Platform {
public:
    using WindowEventHandler = std::function<void(WindowEvent& event)>;
    // The path the user chose; none when they cancelled or could not be asked.
    using SaveAnswer = std::function<void(std::optional<std::filesystem::path> path)>;

    virtual ~Platform() = default;

    // Application.
    virtual Result<void> setActivationPolicy(ActivationPolicy policy) = 0;
    // The application's default window (bundle) icon, none when it has none.
    virtual std::optional<Image> defaultWindowIcon() = 0;
    // The user's Downloads folder, none when the system reports none.
    virtual std::optional<std::filesystem::path> downloadsDir() = 0;
    // A save dialog showing `question`; `answer` runs later on the main thread, once.
    virtual void askSavePath(const SaveQuestion& question, SaveAnswer answer) = 0;
    // Hands the focus back to the application the user came from (AppKit hides the
    // application; its windows come back when shown again).
    virtual Result<void> yieldFocus() = 0;
    // A steady (monotonic) clock.
    virtual SteadyTime now() = 0;
    // Asks for a folder with the desktop's own chooser, titled `title`, and waits for the
    // answer: its absolute path, or none when the person cancelled. A backend without a
    // chooser (the web backend: the page asks for a path instead) answers an error.
    virtual Result<std::optional<std::string>> chooseFolder(const std::string& title) {
        (void)title;
        return Error{"this desktop has no folder chooser: type the folder's path instead"};
    }

    // Windows, in creation order.
    virtual Result<Window*> createWindow(const WindowConfig& config) = 0;
    virtual Window* window(std::string_view label) = 0; // null when none
    virtual std::vector<Window*> windows() = 0;
    // One handler for every window's events; set before the first window is created.
    virtual void setWindowEventHandler(WindowEventHandler handler) = 0;
    // Turns the window itself (keeping its webview) into a panel. A backend that has no
    // panels answers null and the window stays a plain window. Errors are fatal to
    // start-up and say what failed ("Failed to get NSWindow: ...", "Failed to retain
    // panel", ...).
    virtual Result<std::shared_ptr<NativePanel>> convertToPanel(Window& window) = 0;

    // The work area (the screen less its panels and docks) of the monitor that shows the
    // middle of `itemRect`, in the space window positions are set in; none when the desktop
    // does not say.
    virtual std::optional<Rect> workAreaAt(const Rect& itemRect) = 0;

    // Status items.
    virtual Result<StatusItem*> createStatusItem(StatusItemConfig config) = 0;
    virtual StatusItem* statusItem(std::string_view id) = 0; // null when none

    // Shows a desktop notification. An error says why the system would not show it (no
    // notification service, no permission); nothing is retried.
    virtual Result<void> notify(const Notification& notification) = 0;

    // Threads and the event loop.
    virtual bool isMainThread() = 0;
    // Posts work to the main thread from any thread; it runs inside `run`.
    virtual void dispatch(std::function<void()> work) = 0;
    // Runs the event loop on the calling (main) thread until `quit`; answers the exit code.
    virtual int run() = 0;
    virtual void quit(int exitCode) = 0;

    // Whether an event delivered now may reach a page; from any thread. A backend whose pages
    // stay loaded answers true; the web backend answers false while no tab has its stream open.
    virtual bool pagesMayListen() const { return true; }

    // Prints again the lines that told at start where the windows are (the web backend's
    // "popover <address>") and answers them; a backend whose windows are on screen has none.
    virtual std::vector<std::string> printAddresses() { return {}; }

    // Runs `handler` (on any thread) when the user's session ends and the toolkit is about
    // to end the process without `run` returning; the process ends once it returns. Where
    // a session's end comes as SIGTERM or ends `run`, it is never called.
    virtual void setSessionEndHandler(std::function<void()> handler) = 0;
};

} // namespace zelk::platform
