#pragma once
// A top-level window with exactly one webview showing the embedded page.

#include "zelk/platform/types.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zelk::platform {

// One row of the compiled-in window table. Sizes are logical points.
struct WindowConfig {
    std::string label;
    std::string url; // page address relative to the application's origin, e.g. "/?view=dashboard"
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<double> minWidth;
    std::optional<double> minHeight;
    std::optional<double> maxWidth;
    std::optional<double> maxHeight;
    bool visible = false;
    bool decorations = true;
    bool resizable = true;
    bool closable = true;
    bool minimizable = true;
    bool maximizable = true;
    bool transparent = false;
    bool alwaysOnTop = false;
    bool skipTaskbar = false;
    bool focused = true;
    bool shadow = true;
    bool center = false;
    bool fullscreen = false;
    bool maximized = false;
};

enum class WindowEventKind { CloseRequested, Focused, FocusLost, Moved, Resized };

class WindowEvent {
public:
    WindowEvent(WindowEventKind kind, std::string label) : kind_(kind), label_(std::move(label)) {}
    WindowEventKind kind() const { return kind_; }
    const std::string& label() const { return label_; }
    // Only meaningful for CloseRequested: the window stays open (and alive).
    void preventClose() { closePrevented_ = true; }
    bool closePrevented() const { return closePrevented_; }

private:
    WindowEventKind kind_;
    std::string label_;
    bool closePrevented_ = false;
};

class Webview {
public:
    // Sends the answer to one page message back to the page that sent it. May be called
    // later than the message handler returns, but on the main thread, at most once.
    using Reply = std::function<void(std::string answer)>;
    // `text` is the page's bridge request exactly as posted.
    using MessageHandler = std::function<void(const std::string& text, Reply reply)>;
    // Where a download goes: a path, or none to refuse it. Called on the main thread, once.
    using DownloadAnswer = std::function<void(std::optional<std::filesystem::path> destination)>;
    // Gets the page's suggested file name and the answer to give, at once or later (the
    // download waits for it).
    using DownloadHandler =
        std::function<void(const std::string& suggestedName, DownloadAnswer answer)>;

    virtual ~Webview() = default;
    // The address last loaded, relative to the application's origin.
    virtual const std::string& url() const = 0;
    virtual Result<void> load(const std::string& url) = 0;
    // Hands one message object (JSON text) to the page's `window.__zelk.receive`.
    // Messages reach one page in the order they were delivered.
    virtual Result<void> deliver(const std::string& message) = 0;
    virtual void setMessageHandler(MessageHandler handler) = 0;
    virtual void setDownloadHandler(DownloadHandler handler) = 0;
};

class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    // Orders the window front and makes it key (`makeKeyAndOrderFront:`).
    virtual Result<void> show() = 0;
    // Orders the window out (`orderOut:`); the window and its page live on.
    virtual Result<void> hide() = 0;
    // Makes the window key and front and activates the application (AppKit: cooperatively
    // from macOS 14, else ignoring other applications). Callers check visibility and
    // minimisation first.
    virtual Result<void> focus() = 0;
    virtual Result<bool> isVisible() = 0;
    virtual Result<bool> isMinimized() = 0;
    virtual Result<PhysicalSize> outerSize() = 0;
    virtual Result<PhysicalPosition> outerPosition() = 0;
    virtual Result<void> setOuterPosition(PhysicalPosition position) = 0;
    virtual Webview& webview() = 0;
};

} // namespace zelk::platform
