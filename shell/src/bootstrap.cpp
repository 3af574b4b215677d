/*
 * Brings the shell up in a fixed order: event handler, windows, activation policy, popover
 * conversion, status item. The first step that returns an error to startUp() ends it, and
 * runApplication then prints the message and returns without entering the event loop. Window
 * events and the handlers share one context owned by the shell.
 */
#include "zelk/shell/bootstrap.hpp"

#include "zelk/shell/downloads.hpp"
#include "zelk/shell/popover_panel.hpp"
#include "zelk/shell/popover_toggle.hpp"
#include "zelk/shell/window_events.hpp"
#include "zelk/shell/window_table.hpp"

#include <ostream>

namespace zelk::shell {

using platform::ActivationPolicy;
using platform::Error;

Shell::Shell(platform::Platform& platform, std::vector<platform::WindowConfig> windows)
    : platform_(platform), windows_(std::move(windows)), context_{platform_, popoverState_,
                                                                  panelRegistry_, trayStatus_} {}

Shell::Shell(platform::Platform& platform) : Shell(platform, windowTable()) {}

platform::Result<void> Shell::startUp() {
    // Installed before the first window exists, so an event raised during creation already has a
    // receiver. The lambda holds `this`, so the shell must stay at its address.
    platform_.setWindowEventHandler(
        [this](platform::WindowEvent& event) { onWindowEvent(context_, event); });
    if (auto built = buildWindows(); !built) {
        return built;
    }
    return setup();
}

platform::Result<void> Shell::buildWindows() {
    for (const auto& config : windows_) {
        auto window = platform_.createWindow(config);
        if (!window) {
            return Error{"failed to create the window \"" + config.label +
                         "\": " + window.error().message};
        }
        if (config.label == kDashboardLabel) {
            // The dashboard's CSV export lands in Downloads.
            window.value()->webview().setDownloadHandler(
                [this](const std::string& suggestedName, platform::Webview::DownloadAnswer answer) {
                    decideDownload(platform_, worker_, suggestedName, std::move(answer));
                });
        }
    }
    return {};
}

platform::Result<void> Shell::setup() {
    // No Dock icon and no menu bar until the dashboard is shown.
    (void)platform_.setActivationPolicy(ActivationPolicy::Accessory);
    // Finds the popover by its label, so buildWindows() has to come first.
    if (auto converted = convertPopover(context_); !converted) {
        return converted;
    }
    return createStatusItem(context_);
}

std::string fatalMessage(const Error& error) {
    return "error while running the Zelk application: " + error.message;
}

// Returns 1 when start-up fails, without calling `whenStarted`; otherwise the result is whatever
// the platform's run() returns.
int runApplication(Shell& shell, std::ostream& err, const std::function<void()>& whenStarted) {
    // Set before start-up so that handlers running during it have the stream. Only the address is
    // kept: `err` must outlive its use through the context.
    shell.context().err = &err;
    if (auto started = shell.startUp(); !started) {
        err << fatalMessage(started.error()) << '\n' << std::flush;
        return 1;
    }
    if (whenStarted) {
        whenStarted();
    }
    return shell.platform().run();
}

} // namespace zelk::shell
