#pragma once
// A window turned into the program's non-activating panel, and its delegate's slots.

#include "shell/platform/types.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zelk::platform {

// The panel's delegate: five optional callbacks, fired by the backend on the main thread.
// Firing takes the callback out of its slot, calls it and puts it back; a callback stored
// into the slot meanwhile is dropped in favour of the one taken.
class PanelEventHandler {
public:
    using Callback = std::function<void()>;
    enum class Slot { DidResignKey, MouseEntered, MouseExited, MouseMoved, CursorUpdate };

    void set(Slot slot, Callback callback);
    // Does nothing for an empty slot.
    void fire(Slot slot);
    bool has(Slot slot) const;

private:
    mutable std::mutex mutex_;
    Callback slots_[5];
};

// AppKit values the shell applies at conversion.
inline constexpr std::uint64_t kNonactivatingPanelStyleMask = 1u << 7; // 128
inline constexpr std::int64_t kPopUpMenuWindowLevel = 101;
// CanJoinAllSpaces (1) + IgnoresCycle (64) + FullScreenAuxiliary (256).
inline constexpr std::uint64_t kPopoverCollectionBehaviour = 1 | 64 | 256;
// WidthSizable (2) + HeightSizable (16).
inline constexpr std::uint64_t kFillAutoresizingMask = 2 | 16;

// Backends without class changes build one with the same observable behaviour: borderless,
// transparent, never activating the application, can become key but not main, and its
// resign-key notification fires the DidResignKey slot (and no longer a FocusLost window
// event).
class NativePanel {
public:
    virtual ~NativePanel() = default;
    virtual const std::string& label() const = 0;
    virtual bool canBecomeKeyWindow() const = 0;  // true
    virtual bool canBecomeMainWindow() const = 0; // false
    virtual Result<void> show() = 0;              // orderFrontRegardless
    virtual Result<void> hide() = 0;              // orderOut:
    virtual Result<bool> isVisible() = 0;
    // Content view first responder, then order front regardless of activation, then key.
    virtual Result<void> showAndMakeKey() = 0;
    // Applied to every direct subview of the content view (the webview follows the panel).
    virtual Result<void> setSubviewAutoresizingMask(std::uint64_t mask) = 0;
    virtual Result<void> setStyleMask(std::uint64_t mask) = 0;
    virtual Result<void> setLevel(std::int64_t level) = 0;
    virtual Result<void> setCollectionBehaviour(std::uint64_t behaviour) = 0;
    virtual Result<void> setHidesOnDeactivate(bool hides) = 0;
    // Installs `handler` as the only delegate, keeping the first former delegate; null puts
    // the former delegate back.
    virtual void setEventHandler(std::shared_ptr<PanelEventHandler> handler) = 0;
};

} // namespace zelk::platform
