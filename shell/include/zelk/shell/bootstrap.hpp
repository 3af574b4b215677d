#pragma once
// The start-up sequence (windows from the table, the setup step) and the event loop.

#include "zelk/shell/shell_context.hpp"
#include "zelk/shell/worker.hpp"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace zelk::shell {

class Shell {
public:
    Shell(platform::Platform& platform, std::vector<platform::WindowConfig> windows);
    explicit Shell(platform::Platform& platform);
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Installs the window-event handler, creates the windows hidden (each starts loading its
    // page) and runs the setup step: accessory application, popover panel, status item. An
    // error is fatal.
    platform::Result<void> startUp();

    ShellContext& context() { return context_; }
    platform::Platform& platform() { return platform_; }
    PopoverState& popoverState() { return popoverState_; }
    PanelRegistry& panelRegistry() { return panelRegistry_; }
    TrayStatus& trayStatus() { return trayStatus_; }
    // Where calls that may wait on the user run (downloads here, the credential store in
    // the bridge), off the main thread. Stop it before what its jobs use goes away.
    Worker& worker() { return worker_; }

private:
    platform::Result<void> buildWindows();
    platform::Result<void> setup();

    platform::Platform& platform_;
    std::vector<platform::WindowConfig> windows_;
    PanelRegistry panelRegistry_;
    PopoverState popoverState_;
    TrayStatus trayStatus_;
    ShellContext context_;
    Worker worker_; // last: stops first
};

// The single line a failed start-up ends the process with.
std::string fatalMessage(const platform::Error& error);

// How the application runs: tells the user on `err` what the shell does on its own, starts
// `shell` up, calls `whenStarted` (what needs the windows
// and the status item: connecting the pages to the bridge, starting the engine), then runs
// the event loop and answers its exit code. A failed start-up prints the fatal message to
// `err` and answers 1 without calling `whenStarted`.
int runApplication(Shell& shell, std::ostream& err, const std::function<void()>& whenStarted);

} // namespace zelk::shell
