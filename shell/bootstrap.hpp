#pragma once
// The start-up sequence: windows from the table, the setup step, the event loop.

#include "shell/shell_context.hpp"

#include <functional>
#include <string>
#include <vector>

namespace zelk::shell {

class Shell {
public:
    // Registers the facilities the pages rely on (file access, HTTP bridge, stores, URL
    // opener, login item, command bridge), after the panel registry and before the windows.
    using RegisterFacilities = std::function<platform::Result<void>(Shell& shell)>;

    Shell(platform::Platform& platform, std::vector<platform::WindowConfig> windows);
    explicit Shell(platform::Platform& platform);
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Registers the facilities and the window-event handler, creates the windows hidden
    // (each starts loading its page) and runs the setup step. An error is fatal.
    platform::Result<void> startUp(const RegisterFacilities& registerFacilities = nullptr);

    ShellContext& context() { return context_; }
    platform::Platform& platform() { return platform_; }
    PopoverState& popoverState() { return popoverState_; }
    PanelRegistry& panelRegistry() { return panelRegistry_; }

private:
    platform::Result<void> buildWindows();
    platform::Result<void> setup();

    platform::Platform& platform_;
    std::vector<platform::WindowConfig> windows_;
    PanelRegistry panelRegistry_;
    PopoverState popoverState_;
    ShellContext context_;
};

// The single line a failed start-up ends the process with.
std::string fatalMessage(const platform::Error& error);

// Starts up and runs the event loop; on a failed start-up prints the fatal message to
// standard error and answers 1.
int runApplication(platform::Platform& platform,
                   const Shell::RegisterFacilities& registerFacilities = nullptr);

} // namespace zelk::shell
