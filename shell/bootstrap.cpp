#include "shell/bootstrap.hpp"

#include "shell/dashboard.hpp"
#include "shell/downloads.hpp"
#include "shell/popover_panel.hpp"
#include "shell/popover_toggle.hpp"
#include "shell/window_table.hpp"

#include <cstdio>

namespace zelk::shell {

using platform::ActivationPolicy;
using platform::Error;

Shell::Shell(platform::Platform& platform, std::vector<platform::WindowConfig> windows)
    : platform_(platform),
      windows_(std::move(windows)), context_{platform_, popoverState_, panelRegistry_} {}

Shell::Shell(platform::Platform& platform) : Shell(platform, windowTable()) {}

platform::Result<void> Shell::startUp(const RegisterFacilities& registerFacilities) {
    if (registerFacilities) {
        if (auto registered = registerFacilities(*this); !registered) {
            return registered;
        }
    }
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
            window.value()->webview().setDownloadHandler([this](const std::string& suggestedName) {
                return downloadPath(downloadsFolder(platform_), suggestedName);
            });
        }
    }
    return {};
}

platform::Result<void> Shell::setup() {
    // No Dock icon and no menu bar until the dashboard is shown.
    (void)platform_.setActivationPolicy(ActivationPolicy::Accessory);
    if (auto converted = convertPopover(context_); !converted) {
        return converted;
    }
    return createStatusItem(context_);
}

std::string fatalMessage(const Error& error) {
    return "error while running the Zelk application: " + error.message;
}

int runApplication(platform::Platform& platform,
                   const Shell::RegisterFacilities& registerFacilities) {
    // Lives until the process ends; the windows and handlers refer to it.
    auto* shell = new Shell(platform);
    if (auto started = shell->startUp(registerFacilities); !started) {
        std::fprintf(stderr, "%s\n", fatalMessage(started.error()).c_str());
        return 1;
    }
    return platform.run();
}

} // namespace zelk::shell
