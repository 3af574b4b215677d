// The AppKit backend's screen geometry (plain numbers, checked here on any machine), and the
// popover placed through it with the status item and the popover on screens of different
// scale.

#include "screen_space_appkit.hpp"
#include "zelk/shell/popover_toggle.hpp"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace zelk::platform::appkit {

inline void PrintTo(const PointXY& point, std::ostream* out) {
    *out << "(" << point.x << ", " << point.y << ")";
}

namespace {

// A 1440 x 900 point Retina screen with the menu bar, and a 1920 x 1080 screen at 1x to its
// right, their top edges level.
const std::vector<ScreenArea> kScreens = {
    {{0, 0, 1440, 900}, 2},
    {{1440, -180, 1920, 1080}, 1},
};

struct Placement {
    const char* name;
    PointRect item;          // the status item's button on screen, in AppKit points
    PointRect popoverWasAt;  // where the popover was shown last, in AppKit points
    PointXY expectedTopLeft; // where its top-left corner goes, in AppKit points
};

// What the backend and the shell do on a click: the item reports its rectangle, the shell
// reads the popover's outer size, works out the position and sets it; all three conversions
// use the space of the screen the item is on.
PointXY placeThroughTheShell(const PointRect& item, const PointRect& popoverFrame) {
    const PointSpace space(kScreens.front().frame.height, scaleAt(kScreens, item));
    const PhysicalSize size = space.sizeToPhysical(popoverFrame.width, popoverFrame.height);
    const PhysicalPosition position = shell::popoverPosition(size.width, space.toPhysical(item));
    return space.topLeftFromPhysical(position);
}

TEST(PopoverPlacement, IsCentredUnderTheItemWhateverScreenThePopoverWasOn) {
    const Placement cases[] = {
        // Item on the 1x screen, popover last on the Retina one: 2800 + 30 - 190 = 2640 across;
        // the item's bottom edge is at 876, the popover's top 4 pixels (4 points) below it.
        {"ItemAt1xPopoverWasAt2x", {2800, 876, 60, 24}, {500, 400, 380, 520}, {2640, 872}},
        // Item on the Retina screen, popover last on the 1x one: 1000 + 30 - 190 = 840;
        // 4 pixels are 2 points there.
        {"ItemAt2xPopoverWasAt1x", {1000, 876, 60, 24}, {2000, 100, 380, 520}, {840, 874}},
        {"BothAt2x", {1000, 876, 60, 24}, {100, 100, 380, 520}, {840, 874}},
        {"BothAt1x", {2800, 876, 60, 24}, {2000, 100, 380, 520}, {2640, 872}},
        // An odd width at 1x centres on a half pixel: 2800 + 30 - 190.5 = 2639.5, rounded
        // away from zero.
        {"OddWidthAt1x", {2800, 876, 60, 24}, {0, 0, 381, 520}, {2640, 872}},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeThroughTheShell(c.item, c.popoverWasAt), c.expectedTopLeft);
    }
}

// The same screens with their visible frames: the menu bar on each (24 points), the Dock at
// the bottom of the right one (80 points).
const std::vector<ScreenArea> kScreensWithBars = {
    {{0, 0, 1440, 900}, 2, {0, 0, 1440, 876}},
    {{1440, -180, 1920, 1080}, 1, {1440, -100, 1920, 976}},
};

// As placeThroughTheShell, with the work area the backend reports.
PointXY placeInsideTheWorkArea(const PointRect& item, const PointRect& popoverFrame) {
    const PointSpace space(kScreensWithBars.front().frame.height, scaleAt(kScreensWithBars, item));
    const PhysicalSize size = space.sizeToPhysical(popoverFrame.width, popoverFrame.height);
    const Rect itemRect = space.toPhysical(item);
    const std::optional<Rect> area = workAreaAt(kScreensWithBars, space, itemRect);
    EXPECT_TRUE(area.has_value());
    const PhysicalPosition position =
        area ? shell::popoverPosition(size, itemRect, *area) : PhysicalPosition{};
    return space.topLeftFromPhysical(position);
}

TEST(PopoverPlacement, StaysInsideTheWorkAreaOfTheItemsScreen) {
    const Placement cases[] = {
        // Near the right edge of the 1x screen: 3300 + 30 - 190 = 3140 would cross 3360, so
        // 3360 - 380 = 2980; 4 pixels below the menu bar's 24.
        {"NearTheRightEdgeAt1xPopoverWasAt2x",
         {3300, 876, 60, 24},
         {500, 400, 380, 520},
         {2980, 872}},
        // Near the right edge of the Retina screen: 1440 - 380 = 1060; 4 pixels are 2 points.
        {"NearTheRightEdgeAt2xPopoverWasAt1x",
         {1380, 876, 60, 24},
         {2000, 100, 380, 520},
         {1060, 874}},
        // Room enough: centred under the item, as without a work area.
        {"InTheMiddleAt2x", {1000, 876, 60, 24}, {100, 100, 380, 520}, {840, 874}},
        // Near the left edge of the 1x screen, where the Retina screen is no work area of it.
        {"NearTheLeftEdgeAt1x", {1450, 876, 60, 24}, {100, 100, 380, 520}, {1440, 872}},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeInsideTheWorkArea(c.item, c.popoverWasAt), c.expectedTopLeft);
    }
}

// A rectangle's four numbers, to compare.
std::optional<std::array<double, 4>> numbers(const std::optional<Rect>& rect) {
    if (!rect) {
        return std::nullopt;
    }
    return std::array{rect->x, rect->y, rect->width, rect->height};
}

using Numbers = std::array<double, 4>;

TEST(ScreenSpace, TheWorkAreaIsTheVisibleFrameOfTheItemsScreen) {
    const PointSpace retina(900, 2);
    // The Retina screen less its menu bar, in pixels from the top-left.
    EXPECT_EQ(numbers(workAreaAt(kScreensWithBars, retina, retina.toPhysical({1000, 876, 60, 24}))),
              (Numbers{0, 48, 2880, 1752}));
    const PointSpace plain(900, 1);
    // The 1x screen less its menu bar and Dock: 900 - (-100 + 976) = 24 from the top.
    EXPECT_EQ(numbers(workAreaAt(kScreensWithBars, plain, plain.toPhysical({2800, 876, 60, 24}))),
              (Numbers{1440, 24, 1920, 976}));
    // Off every screen: the nearest one's.
    EXPECT_EQ(numbers(workAreaAt(kScreensWithBars, plain, plain.toPhysical({5000, 876, 60, 24}))),
              (Numbers{1440, 24, 1920, 976}));
    // No visible frame reported: the whole screen.
    EXPECT_EQ(numbers(workAreaAt(kScreens, plain, plain.toPhysical({2800, 876, 60, 24}))),
              (Numbers{1440, 0, 1920, 1080}));
    EXPECT_EQ(numbers(workAreaAt({}, plain, Rect{0, 0, 10, 10})), std::nullopt);
}

TEST(ScreenSpace, TheItemsScreenGivesTheScale) {
    struct Case {
        PointRect rect;
        double scale;
    };
    for (auto [rect, scale] : {
             Case{{1000, 876, 60, 24}, 2},
             Case{{2800, 876, 60, 24}, 1},
             // Centre exactly on the shared edge: the right screen starts there.
             Case{{1410, 876, 60, 24}, 1},
             // Off every screen: the primary screen's.
             Case{{-5000, 0, 60, 24}, 2},
         }) {
        EXPECT_EQ(scaleAt(kScreens, rect), scale) << rect.x;
    }
    EXPECT_EQ(scaleAt({}, {0, 0, 10, 10}), 1);
    const std::vector<ScreenArea> broken = {{{0, 0, 100, 100}, 0}};
    EXPECT_EQ(scaleAt(broken, {0, 0, 10, 10}), 1);
}

TEST(ScreenSpace, ConvertsBothWaysWithTheTopLeftOrigin) {
    const PointSpace space(900, 2);
    const Rect item = space.toPhysical({1000, 876, 60, 24});
    EXPECT_EQ(item.x, 2000);
    EXPECT_EQ(item.y, 0);
    EXPECT_EQ(item.width, 120);
    EXPECT_EQ(item.height, 48);
    EXPECT_EQ(space.sizeToPhysical(380, 520), (PhysicalSize{760, 1040}));
    EXPECT_EQ(space.topLeftToPhysical({500, 380, 380, 520}), (PhysicalPosition{1000, 0}));
    EXPECT_EQ(space.topLeftFromPhysical({1000, 0}), (PointXY{500, 900}));
    // Above the primary screen (a screen stacked on top of it) y is negative.
    EXPECT_EQ(space.topLeftToPhysical({0, 900, 10, 100}), (PhysicalPosition{0, -200}));
    EXPECT_EQ(space.topLeftFromPhysical({0, -200}), (PointXY{0, 1000}));
    // No usable scale: points are pixels.
    EXPECT_EQ(PointSpace(900, 0).scale(), 1);
}

} // namespace
} // namespace zelk::platform::appkit
