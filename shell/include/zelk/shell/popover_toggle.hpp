#pragma once
// The status item, and opening or closing the popover under it.

#include "zelk/shell/shell_context.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace zelk::shell {

// A click within this time of a stamped hide is the same click that hid the popover.
inline constexpr std::chrono::milliseconds kReopenGuard{200};
// Half the popover's configured width, and its height, for when its outer size cannot be
// read.
inline constexpr double kFallbackHalfWidth = 190;
inline constexpr double kFallbackHeight = 384;
inline constexpr double kPopoverGap = 4;

// Setup step: creates the "main" item with the embedded template icon (the application's
// default window icon when that cannot be decoded), the placeholder title, togglePopover as
// its handler and the tray menu.
platform::Result<void> createStatusItem(ShellContext& context);
platform::Result<void> createStatusItem(ShellContext& context,
                                        std::span<const std::uint8_t> iconPng);

// A left-button release opens the popover under the item, or closes it when shown; every
// other event is ignored, and so is a release within kReopenGuard of a stamped hide.
void togglePopover(ShellContext& context, const platform::StatusItemEvent& event);

// Opens the popover under the item like a click would; a popover that is shown already
// only takes the keyboard again instead of closing.
void showPopover(ShellContext& context, const platform::Rect& itemRect);

// Moves the popover window next to the item's rectangle: inside the work area around the
// item where the desktop tells it, else centred under the item. Failures are ignored.
void placePopover(platform::Platform& platform, platform::Window& popover,
                  const platform::Rect& itemRect);

// Where the popover's top-left corner goes, centred under the item, for an outer width
// (none: unreadable).
platform::PhysicalPosition popoverPosition(std::optional<std::uint32_t> outerWidth,
                                           const platform::Rect& itemRect);

enum class PopoverSide { Below, Above, Right, Left };

// The side of the item that faces the middle of the work area: the item of a panel lies
// beyond the work area's edge on the panel's side; an item inside it (a panel that keeps no
// room for itself) is taken to be on the edge nearest to it, the top or bottom edge when a
// side edge is not nearer by more than the item's size (the corner of a horizontal panel).
PopoverSide popoverSide(const platform::Rect& itemRect, const platform::Rect& workArea);

// Where the popover's top-left corner goes on the item's side facing the work area's middle
// (an outer size of none: unreadable): kPopoverGap away from the item, centred on it along
// the edge, and moved along the edge, or away from the item, to stay inside the work area.
// It never covers the item; a popover larger than the work area starts at its top-left.
platform::PhysicalPosition popoverPosition(std::optional<platform::PhysicalSize> outerSize,
                                           const platform::Rect& itemRect,
                                           const platform::Rect& workArea);

// Nearest whole number, halves away from zero, clamped to the 32-bit signed range; NaN
// gives 0.
std::int32_t roundToInt32(double value);

} // namespace zelk::shell
