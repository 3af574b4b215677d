#pragma once
// The AppKit backend's screen geometry as plain numbers, so that it is checked on every
// machine, not only where AppKit builds.
//
// AppKit lays every screen out in one space of points: origin at the bottom-left corner of
// the primary screen (the first one, with the menu bar), y growing upwards. Each screen has
// its own backing scale. The platform layer's physical space has its origin at the primary
// screen's top-left corner and y growing downwards.
//
// The backend converts with one scale for everything it reports and sets: that of the
// screen the status item is on, taken when the item reports an event. The item's rectangle,
// the popover's outer size and the popover's position then share one space, wherever the
// popover was shown last; a window's own backing scale plays no part. The work area the
// popover is kept inside is converted in that space too.

#include "zelk/platform/types.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace zelk::platform::appkit {

// A rectangle in AppKit's space: origin at its bottom-left corner, in points.
struct PointRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct PointXY {
    double x = 0;
    double y = 0;
    bool operator==(const PointXY&) const = default;
};

struct ScreenArea {
    PointRect frame;
    double scale = 1; // backing scale factor: pixels per point
    // The frame less the menu bar and the Dock (visibleFrame); an empty one: the whole frame.
    PointRect visible{};
};

// The scale of the screen that holds the centre of `rect`; the primary screen's when none
// does; 1 without screens or for a scale that is no positive number.
inline double scaleAt(std::span<const ScreenArea> screens, const PointRect& rect) {
    const double cx = rect.x + rect.width / 2;
    const double cy = rect.y + rect.height / 2;
    double scale = screens.empty() ? 1 : screens.front().scale;
    for (const ScreenArea& screen : screens) {
        const PointRect& f = screen.frame;
        if (cx >= f.x && cx < f.x + f.width && cy >= f.y && cy < f.y + f.height) {
            scale = screen.scale;
            break;
        }
    }
    return scale > 0 && std::isfinite(scale) ? scale : 1;
}

class PointSpace {
public:
    // `primaryHeight`: the primary screen's height in points, where the two spaces' y axes
    // meet. `scale`: pixels per point, as chosen by scaleAt.
    PointSpace(double primaryHeight, double scale)
        : primaryHeight_(primaryHeight), scale_(scale > 0 && std::isfinite(scale) ? scale : 1) {}

    double scale() const { return scale_; }

    Rect toPhysical(const PointRect& r) const {
        return Rect{r.x * scale_, (primaryHeight_ - (r.y + r.height)) * scale_, r.width * scale_,
                    r.height * scale_};
    }

    PhysicalSize sizeToPhysical(double width, double height) const {
        return PhysicalSize{toUInt32(width * scale_), toUInt32(height * scale_)};
    }

    // Where a frame's top-left corner is, in physical pixels.
    PhysicalPosition topLeftToPhysical(const PointRect& frame) const {
        return PhysicalPosition{toInt32(frame.x * scale_),
                                toInt32((primaryHeight_ - (frame.y + frame.height)) * scale_)};
    }

    // The AppKit point at a physical position.
    PointXY pointAt(double x, double y) const {
        return PointXY{x / scale_, primaryHeight_ - y / scale_};
    }

    // The AppKit point a frame's top-left corner goes to (setFrameTopLeftPoint:).
    PointXY topLeftFromPhysical(PhysicalPosition position) const {
        return PointXY{position.x / scale_, primaryHeight_ - position.y / scale_};
    }

private:
    // Whole pixels, as on every backend; out-of-range values end at the range's ends.
    static std::int32_t toInt32(double value) {
        const double rounded = std::round(value);
        if (!(rounded > std::numeric_limits<std::int32_t>::min())) {
            return std::numeric_limits<std::int32_t>::min();
        }
        if (rounded >= std::numeric_limits<std::int32_t>::max()) {
            return std::numeric_limits<std::int32_t>::max();
        }
        return static_cast<std::int32_t>(rounded);
    }

    static std::uint32_t toUInt32(double value) {
        const double rounded = std::round(value);
        if (!(rounded > 0)) {
            return 0;
        }
        if (rounded >= std::numeric_limits<std::uint32_t>::max()) {
            return std::numeric_limits<std::uint32_t>::max();
        }
        return static_cast<std::uint32_t>(rounded);
    }

    double primaryHeight_;
    double scale_;
};

// The work area (visible frame) of the screen that holds the middle of the physical
// `itemRect`, else of the screen nearest to it, in `space`; none without screens.
inline std::optional<Rect> workAreaAt(std::span<const ScreenArea> screens, const PointSpace& space,
                                      const Rect& itemRect) {
    const PointXY middle =
        space.pointAt(itemRect.x + itemRect.width / 2, itemRect.y + itemRect.height / 2);
    const ScreenArea* nearest = nullptr;
    double nearestDistance = 0;
    for (const ScreenArea& screen : screens) {
        const PointRect& f = screen.frame;
        const double dx = std::max({f.x - middle.x, 0.0, middle.x - (f.x + f.width)});
        const double dy = std::max({f.y - middle.y, 0.0, middle.y - (f.y + f.height)});
        const double distance = dx * dx + dy * dy;
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = &screen;
            nearestDistance = distance;
        }
    }
    if (nearest == nullptr) {
        return std::nullopt;
    }
    const PointRect& visible = nearest->visible;
    return space.toPhysical(visible.width > 0 && visible.height > 0 ? visible : nearest->frame);
}

} // namespace zelk::platform::appkit
