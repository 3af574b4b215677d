#pragma once
// Which desktop Zelk runs on: macOS (AppKit) when built on Apple, the Linux desktop (GTK)
// when that backend was built and a display opens, else the web backend (the page in any
// browser over loopback HTTP).

#include "shell/bootstrap.hpp"
#include "shell/platform/platform.hpp"
#include "shell/platform/web/web_platform.hpp"

#include <functional>
#include <memory>
#include <string>

namespace zelk::app {

struct Backend {
    std::unique_ptr<platform::Platform> platform;
    std::string name; // "appkit", "gtk" or "web"
    // Backend hooks that need the shell (the tray menu's "Open dashboard"); call it once the
    // shell exists, e.g. from the facility registration.
    std::function<void(shell::Shell& shell)> attachShell = [](shell::Shell&) {};
};

// The web backend comes back started (its server listening). `preferWeb` skips the desktop.
core::Result<Backend> chooseBackend(const platform::web::WebOptions& webOptions,
                                    bool preferWeb = false);

} // namespace zelk::app
