#include "shell/popover_panel.hpp"
#include "shell/popover_toggle.hpp"
#include "sim_shell.hpp"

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

using Toggle = StartedShell;

TEST_F(Toggle, LeftReleaseOpensThePopoverUnderTheItemAndMakesItKey) {
    click();
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{
                               "panel(popover).isVisible()",
                               "window(popover).outerSize()",
                               "window(popover).setOuterPosition(650,52)",
                               "panel(popover).showAndMakeKey()",
                           }));
    EXPECT_TRUE(popoverVisible());
    EXPECT_EQ(sim.keyWindow(), "popover");
    EXPECT_FALSE(sim.applicationActive()) << "the panel never activates Zelk";
    EXPECT_EQ(shell.popoverState().hiddenAt(), std::nullopt);
}

TEST_F(Toggle, UnreadableOuterSizeUsesHalfTheConfiguredWidth) {
    sim.fail("window(popover).outerSize");
    click(leftRelease({100, 0, 40, 24}));
    EXPECT_EQ(sim.simWindow("popover")->position(), (PhysicalPosition{-70, 28}));
    EXPECT_TRUE(popoverVisible());
}

TEST_F(Toggle, FailedPositioningStillShowsThePopover) {
    sim.fail("window(popover).setOuterPosition");
    click();
    EXPECT_TRUE(popoverVisible());
}

TEST_F(Toggle, SecondLeftReleaseHidesAndStampsTheHide) {
    click();
    sim.advance(1s);
    sim.clearCalls();
    click();
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{
                               "panel(popover).isVisible()",
                               "panel(popover).hide()",
                           }));
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), sim.now());
    // A toggling hide guards too: an immediate click does nothing.
    sim.advance(100ms);
    sim.clearCalls();
    click();
    EXPECT_TRUE(sim.calls().empty());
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
    }
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_FALSE(popoverVisible());
    // Also while the popover is shown: a right click leaves it open.
    click();
    sim.clearCalls();
    click({StatusItemEventKind::Click, MouseButton::Right, MouseButtonState::Up, {}});
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_TRUE(popoverVisible());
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
    sim.clearCalls();
    click();
    EXPECT_EQ(popoverVisible(), GetParam().opens);
    if (!GetParam().opens) {
        EXPECT_TRUE(sim.calls().empty());
    }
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
    sim.clearCalls();
    sim.activateOtherApplication();
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{"window(popover).hide()"}));
    EXPECT_EQ(shell.popoverState().hiddenAt(), sim.now());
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
