#pragma once
// Plain values that cross the platform layer.

#include "zelk/core/result.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace zelk::platform {

using core::Error;
using core::Result;

// Values as AppKit numbers them.
enum class ActivationPolicy { Regular = 0, Accessory = 1 };

// Physical pixels, origin at the top-left of the primary screen, y growing downwards.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

// A rectangle as a backend reports it (physical pixels or logical points, whichever the
// toolkit gives); the shell never converts its units.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Decoded image: row-major, four bytes per pixel (R, G, B, straight alpha).
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// A desktop notification: a title and a body of plain text, one line each. A notification
// raised again under the same tag replaces the earlier one where the system allows it.
struct Notification {
    std::string title;
    std::string body;
    std::string tag;
    bool operator==(const Notification&) const = default;
};

} // namespace zelk::platform
