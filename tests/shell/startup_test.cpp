#include "sim_shell.hpp"
#include "zelk/platform/png_image.hpp"
#include "zelk/shell/popover_panel.hpp"
#include "zelk/shell/popover_toggle.hpp"
#include "zelk/shell/tray_icon.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace zelk::shell::testing {
namespace {

using platform::ActivationPolicy;
using platform::decodePng;

TEST(StartUp, CreatesHiddenWindowsThenRunsTheSetupStepInOrder) {
    SimPlatform sim;
    Shell shell(sim);
    ASSERT_TRUE(shell.startUp());
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{
                               "app.createWindow(popover)",
                               "app.createWindow(dashboard)",
                               "app.setActivationPolicy(accessory)",
                               "app.convertToPanel(popover)",
                               "panel(popover).fitContent()",
                               "panel(popover).setEventHandler(handler)",
                               "panel(popover).applyTraits(nonactivating,borderless,floating,"
                               "joinsAllSpaces,skipsWindowCycle,overFullScreen)",
                               "app.createStatusItem(main)",
                           }));
    // Nothing on screen but the status item with its placeholder; no Dock icon.
    EXPECT_FALSE(sim.simWindow("popover")->visible());
    EXPECT_FALSE(sim.simWindow("dashboard")->visible());
    EXPECT_EQ(sim.activationPolicy(), ActivationPolicy::Accessory);
    EXPECT_EQ(sim.keyWindow(), "");
    auto* item = sim.simStatusItem("main");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->title(), "$\xE2\x80\x93.\xE2\x80\x93\xE2\x80\x93");
    EXPECT_TRUE(item->config().iconIsTemplate);
    EXPECT_FALSE(item->config().tooltip.has_value());
    // Both pages load at once although neither window was shown.
    EXPECT_EQ(sim.simWindow("popover")->webview().url(), "/");
    EXPECT_EQ(sim.simWindow("dashboard")->webview().url(), "/?view=dashboard");
    EXPECT_EQ(shell.popoverState().hiddenAt(), std::nullopt);
}

TEST(StartUp, PanelCanBecomeKeyButNotMainAndHearsResignKey) {
    SimPlatform sim;
    Shell shell(sim);
    ASSERT_TRUE(shell.startUp());
    auto panel = shell.panelRegistry().find("popover");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->canBecomeKeyWindow());
    EXPECT_FALSE(panel->canBecomeMainWindow());
    auto* sims = sim.simPanel("popover");
    EXPECT_EQ(sims->traits(), kPopoverPanelTraits);
    EXPECT_FALSE(sims->traits().hidesOnDeactivate) << "the delegate hides it instead";
    EXPECT_TRUE(sims->contentFitted());
    ASSERT_NE(sims->eventHandler(), nullptr);
    using Slot = platform::PanelEventHandler::Slot;
    EXPECT_TRUE(sims->eventHandler()->has(Slot::DidResignKey));
    for (auto slot :
         {Slot::MouseEntered, Slot::MouseExited, Slot::MouseMoved, Slot::CursorUpdate}) {
        EXPECT_FALSE(sims->eventHandler()->has(slot));
    }
    EXPECT_EQ(shell.panelRegistry().find("dashboard"), nullptr);
}

TEST(StartUp, WindowTableMatchesTheConfiguredWindows) {
    auto table = windowTable();
    ASSERT_EQ(table.size(), 2u);
    const auto& popover = table[0];
    EXPECT_EQ(popover.label, "popover");
    EXPECT_EQ(popover.url, "/");
    EXPECT_EQ(popover.title, "Zelk");
    EXPECT_EQ(popover.width, 380);
    EXPECT_EQ(popover.height, 384);
    EXPECT_FALSE(popover.minWidth.has_value());
    EXPECT_FALSE(popover.visible);
    EXPECT_FALSE(popover.decorations);
    EXPECT_FALSE(popover.resizable);
    EXPECT_TRUE(popover.transparent);
    EXPECT_TRUE(popover.alwaysOnTop);
    EXPECT_TRUE(popover.skipTaskbar);
    EXPECT_TRUE(popover.focused);
    EXPECT_TRUE(popover.shadow);
    const auto& dashboard = table[1];
    EXPECT_EQ(dashboard.label, "dashboard");
    EXPECT_EQ(dashboard.url, "/?view=dashboard");
    EXPECT_EQ(dashboard.title, "Zelk dashboard");
    EXPECT_EQ(dashboard.width, 980);
    EXPECT_EQ(dashboard.height, 700);
    EXPECT_EQ(dashboard.minWidth, 720);
    EXPECT_EQ(dashboard.minHeight, 520);
    EXPECT_FALSE(dashboard.maxWidth.has_value());
    EXPECT_FALSE(dashboard.visible);
    EXPECT_TRUE(dashboard.decorations);
    EXPECT_TRUE(dashboard.resizable);
    EXPECT_FALSE(dashboard.transparent);
    EXPECT_FALSE(dashboard.alwaysOnTop);
    EXPECT_FALSE(dashboard.skipTaskbar);
    for (const auto& window : table) {
        EXPECT_TRUE(window.closable && window.minimizable && window.maximizable) << window.label;
        EXPECT_FALSE(window.center || window.fullscreen || window.maximized) << window.label;
    }
}

struct FatalCase {
    const char* name;
    const char* failingCall;
    const char* message;
};

class StartUpFailure : public ::testing::TestWithParam<FatalCase> {};

TEST_P(StartUpFailure, StopsWithAFatalMessage) {
    SimPlatform sim;
    sim.fail(GetParam().failingCall);
    Shell shell(sim);
    auto started = shell.startUp();
    ASSERT_FALSE(started);
    EXPECT_EQ(fatalMessage(started.error()),
              std::string("error while running the Zelk application: ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailure,
    ::testing::Values(
        FatalCase{"PanelConversion", "app.convertToPanel", "app.convertToPanel failed (simulated)"},
        FatalCase{"StatusItem", "app.createStatusItem",
                  "failed to create the status item \"main\": app.createStatusItem failed "
                  "(simulated)"},
        FatalCase{"Window", "app.createWindow",
                  "failed to create the window \"popover\": app.createWindow failed (simulated)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartUp, ConversionOffTheMainThreadIsFatalBeforeAnythingIsRegistered) {
    SimPlatform sim;
    sim.pretendOffMainThread();
    Shell shell(sim);
    auto started = shell.startUp();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "Must be on main thread");
    EXPECT_EQ(shell.panelRegistry().find("popover"), nullptr);
    EXPECT_FALSE(sim.simWindow("popover")->isPanel());
    EXPECT_EQ(sim.simStatusItem("main"), nullptr);
}

TEST(RunApplication, AFailedStartUpPrintsTheFatalMessageAndRunsNothingElse) {
    SimPlatform sim;
    sim.fail("app.createStatusItem");
    Shell shell(sim);
    std::ostringstream err;
    bool started = false;
    sim.quit(0); // would end a loop that should not run at all
    EXPECT_EQ(runApplication(shell, err, [&] { started = true; }), 1);
    EXPECT_EQ(err.str(), "error while running the Zelk application: failed to create the "
                         "status item \"main\": app.createStatusItem failed (simulated)\n");
    EXPECT_FALSE(started);
}

TEST(RunApplication, RunsTheLoopOnceStartedAndAnswersItsExitCode) {
    SimPlatform sim;
    Shell shell(sim);
    std::ostringstream err;
    std::vector<std::string> seen;
    const int code = runApplication(shell, err, [&] {
        // Started: the windows and the status item exist; the loop has not run yet.
        seen.push_back(sim.simStatusItem("main") != nullptr ? "item" : "no item");
        sim.dispatch([&] {
            seen.push_back("loop");
            sim.quit(3);
        });
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"item", "loop"}));
    EXPECT_EQ(err.str(), "");
}

TEST(StartUp, WithoutAPopoverWindowStartsWithoutPanelAndClicksDoNothing) {
    SimPlatform sim;
    auto table = windowTable();
    table.erase(table.begin());
    Shell shell(sim, table);
    ASSERT_TRUE(shell.startUp());
    EXPECT_EQ(shell.panelRegistry().find("popover"), nullptr);
    sim.clearCalls();
    sim.clickStatusItem("main", leftRelease());
    EXPECT_TRUE(sim.calls().empty());
}

TEST(StartUp, WithoutPanelsOnThePlatformAClickDoesNothing) {
    SimPlatform sim;
    sim.setPanelsSupported(false);
    Shell shell(sim);
    ASSERT_TRUE(shell.startUp());
    EXPECT_EQ(shell.panelRegistry().find("popover"), nullptr);
    sim.clearCalls();
    sim.clickStatusItem("main", leftRelease());
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_FALSE(sim.simWindow("popover")->visible());
}

TEST(StartUp, EventLoopRunsDispatchedWorkInOrderUntilQuit) {
    SimPlatform sim;
    std::vector<int> ran;
    std::thread poster([&] {
        sim.dispatch([&] { ran.push_back(1); });
        sim.dispatch([&] { ran.push_back(2); });
        sim.dispatch([&] { sim.quit(7); });
    });
    EXPECT_EQ(sim.run(), 7);
    poster.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(TrayIcon, EmbeddedIconDecodesToABlackTemplateImage) {
    auto icon = decodePng(trayIconPng());
    ASSERT_TRUE(icon) << icon.error().message;
    EXPECT_EQ(icon->width, 44u);
    EXPECT_EQ(icon->height, 44u);
    ASSERT_EQ(icon->rgba.size(), 44u * 44u * 4u);
    std::size_t opaque = 0, clear = 0;
    for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
        if (icon->rgba[i + 3] != 0) {
            EXPECT_EQ(icon->rgba[i] | icon->rgba[i + 1] | icon->rgba[i + 2], 0)
                << "pixel " << i / 4;
        }
        opaque += icon->rgba[i + 3] == 255;
        clear += icon->rgba[i + 3] == 0;
    }
    EXPECT_GT(opaque, 200u); // ring and glyph
    EXPECT_GT(clear, 500u);  // transparent ground
    EXPECT_EQ(icon->rgba[3], 0) << "corner is transparent";
    EXPECT_EQ(icon->rgba[(22 * 44 + 22) * 4 + 3], 255) << "the glyph crosses the centre";
}

TEST(TrayIcon, DamagedImagesAreRefused) {
    auto bytes = trayIconPng();
    std::vector<std::uint8_t> good(bytes.begin(), bytes.end());
    auto flipped = good;
    flipped[40] ^= 0x01; // inside the first chunk after the header
    auto truncated = std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2);
    auto notPng = std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    for (const auto& damaged : {flipped, truncated, notPng, std::vector<std::uint8_t>{}}) {
        EXPECT_FALSE(decodePng(damaged));
    }
}

TEST(TrayIcon, UndecodableIconFallsBackToTheDefaultWindowIcon) {
    const std::vector<std::uint8_t> broken{0x89, 'P', 'N', 'G'};
    {
        SimPlatform sim;
        sim.setDefaultWindowIcon(platform::Image{1, 1, {9, 9, 9, 255}});
        PanelRegistry panels;
        PopoverState state;
        TrayStatus tray;
        ShellContext context{sim, state, panels, tray};
        ASSERT_TRUE(createStatusItem(context, broken));
        const auto& config = sim.simStatusItem("main")->config();
        EXPECT_EQ(config.icon.rgba, (std::vector<std::uint8_t>{9, 9, 9, 255}));
        EXPECT_TRUE(config.iconIsTemplate);
    }
    {
        SimPlatform sim; // no default window icon either: start-up fails
        PanelRegistry panels;
        PopoverState state;
        TrayStatus tray;
        ShellContext context{sim, state, panels, tray};
        auto created = createStatusItem(context, broken);
        ASSERT_FALSE(created);
        EXPECT_NE(created.error().message.find("no default window icon"), std::string::npos);
        EXPECT_EQ(sim.simStatusItem("main"), nullptr);
    }
}

} // namespace
} // namespace zelk::shell::testing
