#include "sim_shell.hpp"
#include "zelk/shell/popover_panel.hpp"
#include "zelk/shell/popover_toggle.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace zelk::platform {
inline void PrintTo(const PhysicalPosition& position, std::ostream* out) {
    *out << "(" << position.x << ", " << position.y << ")";
}
} // namespace zelk::platform

namespace zelk::shell::testing {
namespace {

using platform::PhysicalPosition;

struct PlacementCase {
    const char* name;
    std::optional<std::uint32_t> outerWidth;
    Rect item;
    PhysicalPosition expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, CentresUnderTheItemFourPixelsBelow) {
    const auto& c = GetParam();
    EXPECT_EQ(popoverPosition(c.outerWidth, c.item), c.expected);
}

constexpr double kHuge = 1e12;

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlacementCase{"RetinaExample", 760, {1000, 0, 60, 48}, {650, 52}},
        PlacementCase{"OddWidthExactHalf", 761, {1000, 0, 61, 48}, {650, 52}},
        PlacementCase{"UnreadableSizeUnclamped", std::nullopt, {100, 0, 40, 24}, {-70, 28}},
        // 1000 + 30 - 380.5 = 649.5: a half rounds away from zero.
        PlacementCase{"HalfRoundsUp", 761, {1000, 0, 60, 48}, {650, 52}},
        // 100 + 0 - 190.5 = -90.5; 0 + 0.5 + 4 = 4.5.
        PlacementCase{"NegativeHalfRoundsAwayFromZero", 381, {100, 0, 0, 0.5}, {-91, 5}},
        // 10.25 + 15 - 380 = -354.75; 3.5 + 21.75 + 4 = 29.25.
        PlacementCase{"FractionalLogicalRect", 760, {10.25, 3.5, 30, 21.75}, {-355, 29}},
        PlacementCase{"ClampsHigh", 760, {kHuge, kHuge, 0, 0}, {2147483647, 2147483647}},
        PlacementCase{
            "ClampsLow", 760, {-kHuge, -kHuge, 0, 0}, {-2147483647 - 1, -2147483647 - 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 1280x800 screen with one 28-pixel panel, the popover 380x384.
struct PanelCase {
    const char* name;
    Rect workArea;
    Rect item;
    PopoverSide side;
    PhysicalPosition expected;
};

class PanelPlacement : public ::testing::TestWithParam<PanelCase> {};

bool intersects(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

TEST_P(PanelPlacement, FacesTheScreensMiddleInsideTheWorkAreaOffTheItem) {
    const auto& c = GetParam();
    constexpr platform::PhysicalSize size{380, 384};
    EXPECT_EQ(popoverSide(c.item, c.workArea), c.side);
    const PhysicalPosition at = popoverPosition(size, c.item, c.workArea);
    EXPECT_EQ(at, c.expected);
    const Rect popover{static_cast<double>(at.x), static_cast<double>(at.y), 380, 384};
    EXPECT_FALSE(intersects(popover, c.item)) << "covers the item";
    EXPECT_GE(popover.x, c.workArea.x);
    EXPECT_GE(popover.y, c.workArea.y);
    EXPECT_LE(popover.x + popover.width, c.workArea.x + c.workArea.width);
    EXPECT_LE(popover.y + popover.height, c.workArea.y + c.workArea.height);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, PanelPlacement,
    ::testing::Values(
        // 628 + 12 - 190 = 450 across; 2 + 24 + 4 = 30 down.
        PanelCase{"TopMiddle", {0, 28, 1280, 772}, {628, 2, 24, 24}, PopoverSide::Below, {450, 30}},
        // 1212 - 190 = 1022 would leave the screen: 1280 - 380 = 900.
        PanelCase{"TopRight", {0, 28, 1280, 772}, {1200, 2, 24, 24}, PopoverSide::Below, {900, 30}},
        PanelCase{"TopLeft", {0, 28, 1280, 772}, {4, 2, 24, 24}, PopoverSide::Below, {0, 30}},
        // 774 - 4 - 384 = 386 up.
        PanelCase{
            "BottomRight", {0, 0, 1280, 772}, {1200, 774, 24, 24}, PopoverSide::Above, {900, 386}},
        PanelCase{
            "BottomMiddle", {0, 0, 1280, 772}, {628, 774, 24, 24}, PopoverSide::Above, {450, 386}},
        // 2 + 24 + 4 = 30 across; 112 - 192 = -80 kept at 0.
        PanelCase{"LeftTop", {28, 0, 1252, 800}, {2, 100, 24, 24}, PopoverSide::Right, {30, 0}},
        PanelCase{
            "LeftMiddle", {28, 0, 1252, 800}, {2, 388, 24, 24}, PopoverSide::Right, {30, 208}},
        // 1254 - 4 - 380 = 870 across; 712 - 192 = 520 kept at 800 - 384 = 416.
        PanelCase{
            "RightBottom", {0, 0, 1252, 800}, {1254, 700, 24, 24}, PopoverSide::Left, {870, 416}},
        // A panel that keeps no room: the nearest edge decides, a corner counts as the
        // bottom (or top) edge's.
        PanelCase{"NoRoomTop", {0, 0, 1280, 800}, {1200, 2, 24, 24}, PopoverSide::Below, {900, 30}},
        PanelCase{"NoRoomBottomCorner",
                  {0, 0, 1280, 800},
                  {1254, 774, 24, 24},
                  PopoverSide::Above,
                  {900, 386}},
        PanelCase{"NoRoomLeft", {0, 0, 1280, 800}, {2, 400, 24, 24}, PopoverSide::Right, {30, 220}},
        // A second monitor to the right with its panel at the bottom: 4924 - 190 = 4734;
        // 1548 - 4 - 384 = 1160.
        PanelCase{"SecondMonitorBottom",
                  {2560, 0, 2560, 1544},
                  {4900, 1548, 48, 48},
                  PopoverSide::Above,
                  {4734, 1160}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelPlacement, UnreadableSizeUsesTheConfiguredOne) {
    // Bottom panel: 774 - 4 - 384 = 386; 1212 - 190 = 1022 kept at 1280 - 380 = 900.
    EXPECT_EQ(popoverPosition(std::nullopt, {1200, 774, 24, 24}, {0, 0, 1280, 772}),
              (PhysicalPosition{900, 386}));
}

TEST(PanelPlacement, APopoverLargerThanTheWorkAreaStartsAtItsTopLeftOffTheItem) {
    // 200x200 work area under a top panel: the popover starts at its left, under the item.
    EXPECT_EQ(
        popoverPosition(platform::PhysicalSize{380, 384}, {100, 2, 24, 24}, {0, 28, 200, 200}),
        (PhysicalPosition{0, 30}));
}

TEST(RoundToInt32, HalvesAwayFromZeroAndRangeEnds) {
    struct Case {
        double in;
        std::int32_t out;
    };
    for (auto [in, out] : {Case{0.5, 1}, Case{-0.5, -1}, Case{1.4999, 1}, Case{-2.5, -3},
                           Case{2147483646.5, 2147483647}, Case{2147483647.5, 2147483647},
                           Case{-2147483648.5, -2147483647 - 1},
                           Case{std::numeric_limits<double>::infinity(), 2147483647},
                           Case{-std::numeric_limits<double>::infinity(), -2147483647 - 1},
                           Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        EXPECT_EQ(roundToInt32(in), out) << in;
    }
}

class Toggle : public StartedShell {
protected:
    PhysicalPosition popoverPosition() { return sim.simWindow("popover")->position(); }
};

// Where a click at leftRelease()'s default item rectangle puts the popover on a 2x screen:
// 1000 + 60 / 2 - 760 / 2 = 650, 0 + 48 + 4 = 52.
constexpr PhysicalPosition kUnderTheItem{650, 52};

TEST_F(Toggle, LeftReleaseOpensThePopoverUnderTheItemAndMakesItKey) {
    click();
    EXPECT_TRUE(popoverVisible());
    EXPECT_EQ(popoverPosition(), kUnderTheItem);
    EXPECT_EQ(sim.keyWindow(), "popover");
    EXPECT_FALSE(sim.applicationActive()) << "the panel never activates Zelk";
    EXPECT_EQ(shell.popoverState().hiddenAt(), std::nullopt);
}

TEST_F(Toggle, OnABottomPanelThePopoverOpensAboveAndTheNextClickClosesIt) {
    // The sim's popover is 760x768 (380x384 at 2x) on a 2560x1600 screen.
    sim.setWorkArea(Rect{0, 0, 2560, 1544});
    const Rect icon{2400, 1548, 48, 48};
    click(leftRelease(icon));
    ASSERT_TRUE(popoverVisible());
    // 1548 - 4 - 768 = 776; 2424 - 380 = 2044, kept at 2560 - 760 = 1800.
    EXPECT_EQ(popoverPosition(), (PhysicalPosition{1800, 776}));
    sim.advance(1s);
    click(leftRelease(icon)); // lands on the icon, which the popover leaves free
    EXPECT_FALSE(popoverVisible());
}

TEST_F(Toggle, UnreadableOuterSizeUsesHalfTheConfiguredWidth) {
    sim.fail("window(popover).outerSize");
    click(leftRelease({100, 0, 40, 24}));
    EXPECT_EQ(popoverPosition(), (PhysicalPosition{-70, 28}));
    EXPECT_TRUE(popoverVisible());
}

TEST_F(Toggle, FailedPositioningStillShowsThePopover) {
    sim.fail("window(popover).setOuterPosition");
    click();
    EXPECT_TRUE(popoverVisible());
    EXPECT_EQ(popoverPosition(), (PhysicalPosition{0, 0}));
}

TEST_F(Toggle, SecondLeftReleaseHidesAndStampsTheHide) {
    click();
    sim.advance(1s);
    click();
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(sim.keyWindow(), "");
    const auto hiddenAt = sim.now();
    EXPECT_EQ(shell.popoverState().hiddenAt(), hiddenAt);
    // A toggling hide guards too: an immediate click elsewhere does nothing.
    sim.advance(100ms);
    click(leftRelease({200, 0, 60, 48}));
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(popoverPosition(), kUnderTheItem);
    EXPECT_EQ(shell.popoverState().hiddenAt(), hiddenAt);
}

TEST_F(Toggle, EveryOtherEventIsIgnored) {
    const std::vector<StatusItemEvent> ignored{
        {StatusItemEventKind::Click, MouseButton::Left, MouseButtonState::Down, {}},
        {StatusItemEventKind::Click, MouseButton::Right, MouseButtonState::Up, {}},
        {StatusItemEventKind::Click, MouseButton::Right, MouseButtonState::Down, {}},
        {StatusItemEventKind::Click, MouseButton::Middle, MouseButtonState::Up, {}},
        {StatusItemEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Up, {}},
        {StatusItemEventKind::Enter, MouseButton::Left, MouseButtonState::Up, {}},
        {StatusItemEventKind::Move, MouseButton::Left, MouseButtonState::Up, {}},
        {StatusItemEventKind::Leave, MouseButton::Left, MouseButtonState::Up, {}},
    };
    for (const auto& event : ignored) {
        click(event);
        EXPECT_FALSE(popoverVisible());
        EXPECT_EQ(popoverPosition(), (PhysicalPosition{0, 0}));
    }
    // Also while the popover is shown: it stays open where it is, and stays key.
    click();
    for (const auto& event : ignored) {
        click(event);
        EXPECT_TRUE(popoverVisible());
        EXPECT_EQ(popoverPosition(), kUnderTheItem);
        EXPECT_EQ(sim.keyWindow(), "popover");
    }
    EXPECT_EQ(shell.popoverState().hiddenAt(), std::nullopt);
}

TEST_F(Toggle, ClickingElsewhereHidesAndStampsThroughResignKey) {
    click();
    sim.advance(5s);
    sim.activateOtherApplication();
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), sim.now());
}

struct GuardCase {
    const char* name;
    std::chrono::milliseconds sinceHide;
    bool opens;
};

class ReopenGuard : public StartedShell, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(ReopenGuard, ClickAfterAResignKeyHide) {
    click();
    sim.advance(3s);
    sim.activateOtherApplication(); // the press on the item takes key from the panel
    ASSERT_FALSE(popoverVisible());
    sim.advance(GetParam().sinceHide);
    // The item has moved meanwhile, so a placement would show.
    click(leftRelease({2000, 0, 60, 48}));
    EXPECT_EQ(popoverVisible(), GetParam().opens);
    const PhysicalPosition expected =
        GetParam().opens ? PhysicalPosition{1650, 52} : PhysicalPosition{650, 52};
    EXPECT_EQ(sim.simWindow("popover")->position(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReopenGuard,
                         ::testing::Values(GuardCase{"At0ms", 0ms, false},
                                           GuardCase{"At150ms", 150ms, false},
                                           GuardCase{"At199ms", 199ms, false},
                                           GuardCase{"At200ms", 200ms, true},
                                           GuardCase{"At250ms", 250ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Toggle, ClockGoingBackwardsCountsAsNoTimeElapsed) {
    shell.popoverState().stampHidden(sim.now() + 10s);
    click();
    EXPECT_FALSE(popoverVisible());
}

TEST_F(Toggle, StillVisibleWhenTheReleaseArrivesHidesIt) {
    click();
    sim.advance(50ms);
    click(); // no resign-key happened first: the click itself hides it
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), sim.now());
}

TEST(FocusLossFallback, PlainPopoverWindowHidesAndStampsOnFocusLoss) {
    SimPlatform sim;
    sim.setPanelsSupported(false);
    Shell shell(sim);
    ASSERT_TRUE(shell.startUp());
    ASSERT_TRUE(sim.simWindow("popover")->show());
    ASSERT_EQ(sim.keyWindow(), "popover");
    sim.advance(1s);
    sim.activateOtherApplication();
    EXPECT_FALSE(sim.simWindow("popover")->visible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), sim.now());
}

TEST(FocusLossFallback, OtherWindowsLosingFocusHideNothing) {
    SimPlatform sim;
    sim.setPanelsSupported(false);
    Shell shell(sim);
    ASSERT_TRUE(shell.startUp());
    ASSERT_TRUE(sim.simWindow("popover")->show());
    ASSERT_TRUE(sim.simWindow("dashboard")->show()); // the popover window loses focus: hidden
    ASSERT_TRUE(sim.simWindow("popover")->show());   // and the dashboard loses it now
    sim.advance(1s);
    sim.activateOtherApplication();
    EXPECT_TRUE(sim.simWindow("dashboard")->visible());
    EXPECT_FALSE(sim.simWindow("popover")->visible());
}

TEST(FocusLossFallback, FailedHideStillStamps) {
    SimPlatform sim;
    sim.setPanelsSupported(false);
    Shell shell(sim);
    ASSERT_TRUE(shell.startUp());
    sim.fail("window(popover).hide");
    onPopoverFocusLost(shell.context());
    EXPECT_EQ(shell.popoverState().hiddenAt(), sim.now());
}

TEST(PanelEventHandler, FiringRestoresTheTakenCallbackAndIgnoresEmptySlots) {
    using Slot = platform::PanelEventHandler::Slot;
    platform::PanelEventHandler handler;
    handler.fire(Slot::MouseMoved); // empty: nothing
    int first = 0, second = 0;
    handler.set(Slot::DidResignKey, [&] {
        ++first;
        // A callback stored meanwhile is dropped for the one taken.
        handler.set(Slot::DidResignKey, [&] { ++second; });
    });
    handler.fire(Slot::DidResignKey);
    handler.fire(Slot::DidResignKey);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
}

} // namespace
} // namespace zelk::shell::testing
