#pragma once
// The menu-bar (tray) item: an icon, a text title, mouse events with the item's frame, and
// a menu for the trays that open one.

#include "zelk/platform/types.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// One entry of the item's menu; an empty label is a separator.
struct MenuItem {
    std::string label;
    // Called on the main thread when the entry is chosen, with the item's frame as well as
    // the backend knows it (trays that report no position estimate it from the pointer).
    std::function<void(const Rect& itemRect)> action;
    // The entry a tray's secondary activation runs (an AppIndicator's middle click).
    bool primary = false;
};

struct StatusItemConfig {
    std::string id;
    Image icon;
    bool iconIsTemplate = false; // recoloured by the system for dark, light, highlighted
    std::string title;
    std::optional<std::string> tooltip;
    // Called on the main thread for every mouse event the tray reports.
    std::function<void(const StatusItemEvent&)> onEvent;
    // The item's menu: trays that open a menu instead of reporting clicks (AppIndicator)
    // show it on a click, trays that report clicks on a right click; an empty one is none.
    std::vector<MenuItem> menu;
    // Called on the main thread whenever the item comes into a tray (true) or has had none
    // to be in for a short while (false), so the user is never left with nothing on screen.
    // Backends whose item is always shown never call it.
    std::function<void(bool shown)> onShownChanged;
};

class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual const std::string& id() const = 0;
    // Shown to the right of the icon exactly as given; "" leaves only the icon.
    virtual Result<void> setTitle(const std::string& title) = 0;
};

} // namespace zelk::platform
