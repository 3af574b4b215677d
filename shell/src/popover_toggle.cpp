#include "zelk/shell/popover_toggle.hpp"

#include "zelk/platform/png_image.hpp"
#include "zelk/shell/tray_icon.hpp"
#include "zelk/shell/tray_menu.hpp"
#include "zelk/shell/tray_status.hpp"
#include "zelk/shell/window_table.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace zelk::shell {

using platform::Error;
using platform::MouseButton;
using platform::MouseButtonState;
using platform::StatusItemEventKind;

platform::Result<void> createStatusItem(ShellContext& context) {
    return createStatusItem(context, trayIconPng());
}

platform::Result<void> createStatusItem(ShellContext& context,
                                        std::span<const std::uint8_t> iconPng) {
    platform::StatusItemConfig config;
    auto icon = platform::decodePng(iconPng);
    if (icon) {
        config.icon = std::move(icon.value());
    } else if (auto fallback = context.platform.defaultWindowIcon()) {
        config.icon = std::move(*fallback);
    } else {
        return Error{"status item icon: " + icon.error().message +
                     ", and the application has no default window icon"};
    }
    config.id = kStatusItemId;
    config.iconIsTemplate = true;
    config.title = kPlaceholderTitle;
    config.onEvent = [&context](const platform::StatusItemEvent& event) {
        togglePopover(context, event);
    };
    config.menu = trayMenu(context);
    config.onShownChanged = [&context](bool shown) { onTrayShownChanged(context, shown); };
    auto created = context.platform.createStatusItem(std::move(config));
    if (!created) {
        return Error{"failed to create the status item \"" + std::string(kStatusItemId) +
                     "\": " + created.error().message};
    }
    return {};
}

namespace {

// The click that made the popover resign key must not open it again.
bool withinReopenGuard(ShellContext& context) {
    auto hiddenAt = context.popoverState.hiddenAt();
    if (!hiddenAt) {
        return false;
    }
    auto elapsed = context.platform.now() - *hiddenAt;
    if (elapsed < decltype(elapsed)::zero()) {
        elapsed = decltype(elapsed)::zero();
    }
    return elapsed < kReopenGuard;
}

struct Popover {
    platform::Window* window = nullptr;
    std::shared_ptr<platform::NativePanel> panel;
    bool visible = false;
};

// The popover's window and panel; none when either is missing.
std::optional<Popover> findPopover(ShellContext& context) {
    auto* window = context.platform.window(kPopoverLabel);
    if (window == nullptr) {
        return std::nullopt;
    }
    auto panel = context.panelRegistry.find(kPopoverLabel);
    if (!panel) {
        return std::nullopt;
    }
    auto visible = panel->isVisible();
    return Popover{window, std::move(panel), visible && visible.value()};
}

void openPopover(ShellContext& context, const Popover& popover, const platform::Rect& itemRect) {
    context.itemRect = itemRect;
    placePopover(context.platform, *popover.window, itemRect);
    (void)popover.panel->showAndMakeKey();
}

} // namespace

void togglePopover(ShellContext& context, const platform::StatusItemEvent& event) {
    if (event.kind != StatusItemEventKind::Click || event.button != MouseButton::Left ||
        event.state != MouseButtonState::Up) {
        return;
    }
    if (withinReopenGuard(context)) {
        return;
    }
    auto popover = findPopover(context);
    if (!popover) {
        return;
    }
    if (popover->visible) {
        (void)popover->panel->hide();
        context.popoverState.stampHidden(context.platform.now());
        return;
    }
    openPopover(context, *popover, event.rect);
}

void showPopover(ShellContext& context, const platform::Rect& itemRect) {
    auto popover = findPopover(context);
    if (!popover) {
        return;
    }
    if (popover->visible) {
        (void)popover->panel->showAndMakeKey();
        return;
    }
    if (!withinReopenGuard(context)) {
        openPopover(context, *popover, itemRect);
    }
}

void placePopover(platform::Platform& platform, platform::Window& popover,
                  const platform::Rect& itemRect) {
    std::optional<platform::PhysicalSize> size;
    if (auto read = popover.outerSize()) {
        size = read.value();
    }
    if (auto area = platform.workAreaAt(itemRect)) {
        (void)popover.setOuterPosition(popoverPosition(size, itemRect, *area));
        return;
    }
    std::optional<std::uint32_t> width;
    if (size) {
        width = size->width;
    }
    (void)popover.setOuterPosition(popoverPosition(width, itemRect));
}

platform::PhysicalPosition popoverPosition(std::optional<std::uint32_t> outerWidth,
                                           const platform::Rect& itemRect) {
    // An odd width centres on a half pixel; rounding settles it once, at the end.
    const double halfWidth = outerWidth ? static_cast<double>(*outerWidth) / 2 : kFallbackHalfWidth;
    const double left = itemRect.x + itemRect.width * 0.5 - halfWidth;
    const double top = itemRect.y + itemRect.height + kPopoverGap;
    return {roundToInt32(left), roundToInt32(top)};
}

PopoverSide popoverSide(const platform::Rect& item, const platform::Rect& area) {
    const double itemRight = item.x + item.width;
    const double itemBottom = item.y + item.height;
    const double areaRight = area.x + area.width;
    const double areaBottom = area.y + area.height;
    if (itemBottom <= area.y) {
        return PopoverSide::Below;
    }
    if (item.y >= areaBottom) {
        return PopoverSide::Above;
    }
    if (itemRight <= area.x) {
        return PopoverSide::Right;
    }
    if (item.x >= areaRight) {
        return PopoverSide::Left;
    }
    const double toTop = item.y - area.y;
    const double toBottom = areaBottom - itemBottom;
    const double toLeft = item.x - area.x;
    const double toRight = areaRight - itemRight;
    const double vertical = std::min(toTop, toBottom);
    const double horizontal = std::min(toLeft, toRight);
    if (vertical <= horizontal + std::max(item.width, item.height)) {
        return toTop <= toBottom ? PopoverSide::Below : PopoverSide::Above;
    }
    return toLeft <= toRight ? PopoverSide::Right : PopoverSide::Left;
}

namespace {

// `value` moved into [low, high]; `low` when the range is empty (too large to fit).
double keepWithin(double value, double low, double high) {
    return std::max(low, std::min(value, high));
}

} // namespace

platform::PhysicalPosition popoverPosition(std::optional<platform::PhysicalSize> outerSize,
                                           const platform::Rect& item, const platform::Rect& area) {
    const double width = outerSize ? outerSize->width : 2 * kFallbackHalfWidth;
    const double height = outerSize ? outerSize->height : kFallbackHeight;
    const double areaRight = area.x + area.width;
    const double areaBottom = area.y + area.height;
    // Centred on the item along the edge, then kept inside the work area.
    const double alongX =
        keepWithin(item.x + item.width * 0.5 - width / 2, area.x, areaRight - width);
    const double alongY =
        keepWithin(item.y + item.height * 0.5 - height / 2, area.y, areaBottom - height);
    // Away from the item, never back over it.
    double left = alongX;
    double top = alongY;
    switch (popoverSide(item, area)) {
    case PopoverSide::Below:
        top = std::max(item.y + item.height + kPopoverGap, area.y);
        break;
    case PopoverSide::Above:
        top = std::min(item.y - kPopoverGap - height, areaBottom - height);
        break;
    case PopoverSide::Right:
        left = std::max(item.x + item.width + kPopoverGap, area.x);
        break;
    case PopoverSide::Left:
        left = std::min(item.x - kPopoverGap - width, areaRight - width);
        break;
    }
    return {roundToInt32(left), roundToInt32(top)};
}

std::int32_t roundToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value); // halves away from zero
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double>(low)) {
        return low;
    }
    if (rounded >= static_cast<double>(high)) {
        return high;
    }
    return static_cast<std::int32_t>(rounded);
}

} // namespace zelk::shell
