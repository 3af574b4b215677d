// The program's own commands and the dashboard's close handling, on the simulated desktop.
// The bridge's part (names, arguments, answers) is in bridge_test.cpp.

#include "sim_shell.hpp"
#include "zelk/shell/native_commands.hpp"
#include "zelk/shell/window_events.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace zelk::shell::testing {
namespace {

using platform::ActivationPolicy;

class Commands : public StartedShell {
protected:
    void showDashboard() { shell::showDashboard(shell.context()); }
    void setTrayTitle(const std::string& title) { shell::setTrayTitle(shell.context(), title); }
    void hidePopover() { shell::hidePopover(shell.context()); }
};

TEST_F(Commands, ShowDashboardMakesTheApplicationRegularThenShowsAndFocuses) {
    showDashboard();
    // The order is what the user sees: the Dock icon first, then the window comes forward.
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{
                               "app.setActivationPolicy(regular)",
                               "window(dashboard).show()",
                               "window(dashboard).isMinimized()",
                               "window(dashboard).isVisible()",
                               "window(dashboard).focus()",
                           }));
    EXPECT_EQ(sim.activationPolicy(), ActivationPolicy::Regular);
    EXPECT_TRUE(sim.simWindow("dashboard")->visible());
    EXPECT_EQ(sim.keyWindow(), "dashboard");
    EXPECT_TRUE(sim.applicationActive());
}

TEST_F(Commands, ShowDashboardHidesAnOpenPopoverThroughItsResignKey) {
    click();
    ASSERT_TRUE(popoverVisible());
    sim.advance(2s);
    showDashboard();
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), sim.now());
    EXPECT_EQ(sim.keyWindow(), "dashboard");
}

TEST_F(Commands, ShowDashboardDoesNotFocusAMinimizedWindow) {
    sim.simWindow("dashboard")->setMinimized(true);
    sim.fail("window(dashboard).show"); // stays minimised
    showDashboard();
    auto calls = sim.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "window(dashboard).focus()"), 0);
}

TEST_F(Commands, ShowDashboardIgnoresPlatformFailures) {
    sim.fail("app.setActivationPolicy");
    sim.fail("window(dashboard).focus");
    showDashboard();
    EXPECT_TRUE(sim.simWindow("dashboard")->visible());
}

TEST_F(Commands, ClosingTheDashboardHidesItAndMakesTheApplicationAnAccessory) {
    showDashboard();
    ASSERT_TRUE(sim.applicationActive());
    sim.clearCalls();
    EXPECT_TRUE(sim.requestClose("dashboard")) << "the window must stay alive";
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{
                               "window(dashboard).hide()",
                               "app.setActivationPolicy(accessory)",
                               "app.yieldFocus()",
                           }));
    EXPECT_FALSE(sim.simWindow("dashboard")->visible());
    EXPECT_EQ(sim.activationPolicy(), ActivationPolicy::Accessory);
    EXPECT_FALSE(sim.applicationActive()) << "the focus goes back to the previous application";
    // Shown again: the same window and page, not a fresh one.
    auto* before = sim.simWindow("dashboard");
    showDashboard();
    EXPECT_EQ(sim.simWindow("dashboard"), before);
    EXPECT_TRUE(before->visible());
}

TEST_F(Commands, ClosingThePopoverWindowIsNotPrevented) {
    // Only the dashboard's close is the program's business.
    EXPECT_FALSE(sim.requestClose("popover"));
}

TEST_F(Commands, ShowDashboardTwiceOnlyFocusesAgain) {
    showDashboard();
    sim.clickWindow("popover"); // hidden: nothing takes key
    sim.activateOtherApplication();
    showDashboard();
    EXPECT_EQ(sim.keyWindow(), "dashboard");
    EXPECT_EQ(sim.activationPolicy(), ActivationPolicy::Regular);
}

TEST_F(Commands, SetTrayTitleSetsTheTextExactly) {
    for (const std::string title : {"$12.34", "", "  $0.00  ", "$1234567.89"}) {
        setTrayTitle(title);
        EXPECT_EQ(sim.simStatusItem("main")->title(), title);
    }
}

TEST_F(Commands, HidePopoverHidesWithoutStampingSoTheNextClickOpens) {
    click();
    sim.advance(1s);
    hidePopover();
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), std::nullopt);
    click();
    EXPECT_TRUE(popoverVisible());
}

TEST_F(Commands, HidePopoverWhileHiddenChangesNothing) {
    hidePopover();
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), std::nullopt);
}

TEST(HidePopoverFallback, HidesThePlainWindowWhenThereIsNoPanel) {
    SimPlatform sim;
    sim.setPanelsSupported(false);
    Shell shell(sim);
    ASSERT_TRUE(shell.startUp());
    ASSERT_TRUE(sim.simWindow("popover")->show());
    hidePopover(shell.context());
    EXPECT_FALSE(sim.simWindow("popover")->visible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), std::nullopt);
}

TEST(SetTrayTitleFallback, WithoutTheStatusItemNothingHappens) {
    SimPlatform bare;
    PanelRegistry panels;
    PopoverState state;
    TrayStatus tray;
    ShellContext context{bare, state, panels, tray};
    setTrayTitle(context, "$1.00");
    EXPECT_TRUE(bare.calls().empty());
}

} // namespace
} // namespace zelk::shell::testing
