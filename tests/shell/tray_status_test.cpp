// A status item without a tray: the user is told, and gets the dashboard with a way to quit.

#include "sim_shell.hpp"
#include "zelk/shell/tray_status.hpp"

#include <gtest/gtest.h>
#include <sstream>

namespace zelk::shell::testing {
namespace {

class TrayLost : public StartedShell {
protected:
    void SetUp() override {
        StartedShell::SetUp();
        shell.context().err = &err;
        shell.trayStatus().setListener([this](bool shown) { heard.push_back(shown); });
    }

    std::ostringstream err;
    std::vector<bool> heard;
};

TEST_F(TrayLost, NothingIsSaidBeforeTheDesktopSays) {
    EXPECT_EQ(shell.trayStatus().shown(), std::nullopt);
    EXPECT_FALSE(sim.simWindow("dashboard")->visible());
}

TEST_F(TrayLost, NoTrayPrintsTheMessageAndShowsTheDashboard) {
    sim.setStatusItemShown("main", false);
    EXPECT_EQ(err.str(), "zelk: no system tray found; opening the dashboard (the tray icon "
                         "appears when a panel starts)\n");
    EXPECT_TRUE(sim.simWindow("dashboard")->visible());
    EXPECT_EQ(sim.keyWindow(), "dashboard");
    EXPECT_EQ(sim.activationPolicy(), platform::ActivationPolicy::Regular);
    EXPECT_EQ(shell.trayStatus().shown(), false);
    EXPECT_EQ(heard, (std::vector<bool>{false}));
}

TEST_F(TrayLost, OnlyChangesCount) {
    // In a tray from the start: nothing to say, nothing to show.
    sim.setStatusItemShown("main", true);
    sim.setStatusItemShown("main", true);
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(sim.simWindow("dashboard")->visible());
    // The panel goes: said once however often the backend repeats it.
    sim.setStatusItemShown("main", false);
    sim.setStatusItemShown("main", false);
    // The user closes the dashboard; a panel comes back, then goes again.
    sim.requestClose("dashboard");
    sim.setStatusItemShown("main", true);
    EXPECT_FALSE(sim.simWindow("dashboard")->visible());
    sim.setStatusItemShown("main", false);
    EXPECT_TRUE(sim.simWindow("dashboard")->visible());
    std::string twice = std::string(kNoTrayMessage) + "\n";
    twice += twice;
    EXPECT_EQ(err.str(), twice);
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
}

TEST(TrayStatusStartUp, RunApplicationTellsTheGivenStream) {
    platform::sim::SimPlatform sim;
    Shell shell{sim};
    std::ostringstream err;
    const int code = runApplication(shell, err, [&] {
        sim.setStatusItemShown("main", false);
        sim.dispatch([&] { sim.quit(0); });
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err.str(), std::string(kNoTrayMessage) + "\n");
}

} // namespace
} // namespace zelk::shell::testing
