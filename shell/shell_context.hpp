#pragma once
// What the shell's main-thread handlers share: the platform, the hide stamp, the panels.

#include "shell/panel_registry.hpp"
#include "shell/platform/platform.hpp"
#include "shell/popover_state.hpp"

namespace zelk::shell {

struct ShellContext {
    platform::Platform& platform;
    PopoverState& popoverState;
    PanelRegistry& panelRegistry;
};

} // namespace zelk::shell
