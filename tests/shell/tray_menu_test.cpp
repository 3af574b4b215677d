// The status item's menu, as a tray that opens one shows it, on the simulated desktop.

#include "sim_shell.hpp"

#include <gtest/gtest.h>

namespace zelk::shell::testing {
namespace {

using platform::PhysicalPosition;

class TrayMenu : public StartedShell {
protected:
    bool choose(const std::string& label, Rect item = {1000, 0, 60, 48}) {
        return sim.chooseMenuItem("main", label, item);
    }
};

TEST_F(TrayMenu, OffersShowUsageOpenDashboardAndQuitZelk) {
    std::vector<std::pair<std::string, bool>> entries;
    for (const auto& entry : sim.simStatusItem("main")->config().menu) {
        entries.emplace_back(entry.label, entry.primary);
        EXPECT_EQ(static_cast<bool>(entry.action), !entry.label.empty()) << entry.label;
    }
    EXPECT_EQ(
        entries,
        (std::vector<std::pair<std::string, bool>>{
            {"Show usage", true}, {"Open dashboard", false}, {"", false}, {"Quit Zelk", false}}));
}

TEST_F(TrayMenu, ShowUsageOpensThePopoverUnderTheItem) {
    ASSERT_TRUE(choose("Show usage"));
    EXPECT_TRUE(popoverVisible());
    EXPECT_EQ(sim.simWindow("popover")->position(), (PhysicalPosition{650, 52}));
    EXPECT_EQ(sim.keyWindow(), "popover");
}

TEST_F(TrayMenu, ShowUsageOnAShownPopoverGivesItTheKeyboardInsteadOfClosingIt) {
    ASSERT_TRUE(choose("Show usage"));
    ASSERT_TRUE(sim.simWindow("dashboard")->show()); // the popover resigns key and hides
    ASSERT_TRUE(sim.simPanel("popover")->show());    // shown again, without the keyboard
    ASSERT_EQ(sim.keyWindow(), "dashboard");
    sim.advance(1s);
    ASSERT_TRUE(choose("Show usage", {2000, 0, 60, 48}));
    EXPECT_TRUE(popoverVisible());
    EXPECT_EQ(sim.keyWindow(), "popover");
    EXPECT_EQ(sim.simWindow("popover")->position(), (PhysicalPosition{650, 52}))
        << "a shown popover stays where it is";
}

TEST_F(TrayMenu, ShowUsageRightAfterTheMenuTookTheKeyboardLeavesThePopoverHidden) {
    // As for a click: the press that made the popover resign key does not reopen it.
    ASSERT_TRUE(choose("Show usage"));
    sim.activateOtherApplication();
    sim.advance(100ms);
    ASSERT_TRUE(choose("Show usage"));
    EXPECT_FALSE(popoverVisible());
    sim.advance(100ms);
    ASSERT_TRUE(choose("Show usage"));
    EXPECT_TRUE(popoverVisible());
}

TEST_F(TrayMenu, OpenDashboardShowsIt) {
    ASSERT_TRUE(choose("Open dashboard"));
    EXPECT_TRUE(sim.simWindow("dashboard")->visible());
    EXPECT_EQ(sim.keyWindow(), "dashboard");
    EXPECT_EQ(sim.activationPolicy(), platform::ActivationPolicy::Regular);
}

TEST_F(TrayMenu, QuitEndsTheEventLoop) {
    sim.dispatch([this] { ASSERT_TRUE(choose("Quit Zelk")); });
    sim.dispatch([] { ADD_FAILURE() << "ran after the quit"; });
    EXPECT_EQ(sim.run(), 0);
}

} // namespace
} // namespace zelk::shell::testing
