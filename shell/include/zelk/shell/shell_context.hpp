#pragma once
// What the shell's main-thread handlers share: the platform, the hide stamp, the panels, the
// tray's state and where the user is told what the shell did.

#include "zelk/platform/platform.hpp"
#include "zelk/shell/panel_registry.hpp"
#include "zelk/shell/popover_state.hpp"
#include "zelk/shell/tray_status.hpp"

#include <iosfwd>

namespace zelk::shell {

struct ShellContext {
    platform::Platform& platform;
    PopoverState& popoverState;
    PanelRegistry& panelRegistry;
    TrayStatus& tray;
    std::ostream* err = nullptr; // none: nowhere
};

} // namespace zelk::shell
