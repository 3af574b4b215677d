#pragma once
// The menu-bar (tray) item: an icon, a text title, mouse events with the item's frame.

#include "shell/platform/types.hpp"

#include <functional>
#include <optional>
#include <string>

namespace zelk::platform {

enum class StatusItemEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct StatusItemEvent {
    StatusItemEventKind kind = StatusItemEventKind::Click;
    MouseButton button = MouseButton::Left;        // Click and DoubleClick only
    MouseButtonState state = MouseButtonState::Up; // Click only
    // The item's button frame, in the space window positions are set in.
    Rect rect;
};

struct StatusItemConfig {
    std::string id;
    Image icon;
    bool iconIsTemplate = false; // recoloured by the system for dark, light, highlighted
    std::string title;
    std::optional<std::string> tooltip;
    // Called on the main thread for every mouse event; the item shows no menu.
    std::function<void(const StatusItemEvent&)> onEvent;
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual const std::string& id() const = 0;
    // Shown to the right of the icon exactly as given; "" leaves only the icon.
    virtual Result<void> setTitle(const std::string& title) = 0;
};

} // namespace zelk::platform
