#include "shell/native_commands.hpp"
#include "sim_shell.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelk::shell::testing {
namespace {

using Json = nlohmann::json;
using platform::ActivationPolicy;

class Commands : public StartedShell {
protected:
    platform::Result<Json> call(const std::string& command, const Json& args = Json::object()) {
        return runNativeCommand(shell.context(), command, args);
    }
};

TEST_F(Commands, ShowDashboardMakesTheApplicationRegularThenShowsAndFocuses) {
    auto answer = call("show_dashboard");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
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
    ASSERT_TRUE(call("show_dashboard"));
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), sim.now());
    EXPECT_EQ(sim.keyWindow(), "dashboard");
}

TEST_F(Commands, ShowDashboardDoesNotFocusAMinimizedWindow) {
    sim.simWindow("dashboard")->setMinimized(true);
    sim.fail("window(dashboard).show"); // stays minimised
    ASSERT_TRUE(call("show_dashboard"));
    auto calls = sim.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "window(dashboard).focus()"), 0);
}

TEST_F(Commands, ShowDashboardIgnoresPlatformFailures) {
    sim.fail("app.setActivationPolicy");
    sim.fail("window(dashboard).focus");
    auto answer = call("show_dashboard");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(sim.simWindow("dashboard")->visible());
}

TEST_F(Commands, ClosingTheDashboardHidesItAndMakesTheApplicationAnAccessory) {
    ASSERT_TRUE(call("show_dashboard"));
    sim.clearCalls();
    EXPECT_TRUE(sim.requestClose("dashboard")) << "the window must stay alive";
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{
                               "window(dashboard).hide()",
                               "app.setActivationPolicy(accessory)",
                           }));
    EXPECT_FALSE(sim.simWindow("dashboard")->visible());
    EXPECT_EQ(sim.activationPolicy(), ActivationPolicy::Accessory);
    // Shown again: the same window and page, not a fresh one.
    auto* before = sim.simWindow("dashboard");
    ASSERT_TRUE(call("show_dashboard"));
    EXPECT_EQ(sim.simWindow("dashboard"), before);
    EXPECT_TRUE(before->visible());
}

TEST_F(Commands, ClosingThePopoverWindowIsNotPrevented) {
    // Only the dashboard's close is the program's business.
    EXPECT_FALSE(sim.requestClose("popover"));
}

TEST_F(Commands, ShowDashboardTwiceOnlyFocusesAgain) {
    ASSERT_TRUE(call("show_dashboard"));
    sim.clickWindow("popover"); // hidden: nothing takes key
    sim.activateOtherApplication();
    ASSERT_TRUE(call("show_dashboard"));
    EXPECT_EQ(sim.keyWindow(), "dashboard");
    EXPECT_EQ(sim.activationPolicy(), ActivationPolicy::Regular);
}

TEST_F(Commands, SetTrayTitleSetsTheTextExactly) {
    for (const std::string title : {"$12.34", "", "  $0.00  ", "$1234567.89"}) {
        ASSERT_TRUE(call("set_tray_title", {{"title", title}}));
        EXPECT_EQ(sim.simStatusItem("main")->title(), title);
    }
}

TEST_F(Commands, SetTrayTitleRefusesAMissingOrNonTextTitle) {
    ASSERT_TRUE(call("set_tray_title", {{"title", "$1.00"}}));
    sim.clearCalls();
    struct Case {
        Json args;
        std::string error;
    };
    const std::vector<Case> cases{
        {{{"title", 12.34}}, "set_tray_title: argument `title` must be a text, got a number"},
        {{{"title", nullptr}}, "set_tray_title: argument `title` must be a text, got null"},
        {{{"title", {"$1"}}}, "set_tray_title: argument `title` must be a text, got an array"},
        {Json::object(), "set_tray_title: missing argument `title`"},
        {Json(), "set_tray_title: missing argument `title`"},
        {Json("$1.00"), "set_tray_title: arguments must be an object, got a text"},
    };
    for (const auto& c : cases) {
        auto answer = call("set_tray_title", c.args);
        ASSERT_FALSE(answer) << c.args.dump();
        EXPECT_EQ(answer.error().message, c.error);
    }
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_EQ(sim.simStatusItem("main")->title(), "$1.00");
}

TEST_F(Commands, HidePopoverHidesWithoutStampingSoTheNextClickOpens) {
    click();
    sim.advance(1s);
    sim.clearCalls();
    auto answer = call("hide_popover");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{"panel(popover).hide()"}));
    EXPECT_FALSE(popoverVisible());
    EXPECT_EQ(shell.popoverState().hiddenAt(), std::nullopt);
    click();
    EXPECT_TRUE(popoverVisible());
}

TEST_F(Commands, HidePopoverWhileHiddenStillAnswersNull) {
    auto answer = call("hide_popover");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_FALSE(popoverVisible());
}

TEST(HidePopoverFallback, HidesThePlainWindowWhenThereIsNoPanel) {
    SimPlatform sim;
    sim.setPanelsSupported(false);
    Shell shell(sim);
    ASSERT_TRUE(shell.startUp());
    ASSERT_TRUE(sim.simWindow("popover")->show());
    sim.clearCalls();
    ASSERT_TRUE(runNativeCommand(shell.context(), "hide_popover", Json::object()));
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{"window(popover).hide()"}));
    EXPECT_EQ(shell.popoverState().hiddenAt(), std::nullopt);
}

TEST_F(Commands, OnlyTheThreeNamesAreTheProgramsOwn) {
    for (const char* name : {"show_dashboard", "set_tray_title", "hide_popover"}) {
        EXPECT_TRUE(isNativeCommand(name)) << name;
    }
    for (const char* name : {"Show_dashboard", "show_dashboard ", "quit", ""}) {
        EXPECT_FALSE(isNativeCommand(name)) << name;
        auto answer = call(name);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, std::string("unknown command `") + name + "`");
    }
    EXPECT_TRUE(sim.calls().empty());
}

TEST_F(Commands, WithoutTheStatusItemSetTrayTitleAnswersNull) {
    SimPlatform bare;
    PanelRegistry panels;
    PopoverState state;
    ShellContext context{bare, state, panels};
    auto answer = runNativeCommand(context, "set_tray_title", {{"title", "$1.00"}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    EXPECT_TRUE(bare.calls().empty());
}

} // namespace
} // namespace zelk::shell::testing
