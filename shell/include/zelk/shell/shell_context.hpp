#pragma once
// What the shell's main-thread handlers share: the platform, the hide stamp, the panels, the
// tray's state and where the user is told what the shell did.

#include "zelk/platform/platform.hpp"
#include "zelk/shell/panel_registry.hpp"
#include "zelk/shell/popover_state.hpp"
#include "zelk/shell/tray_status.hpp"

#include <iosfwd>
#include <optional>

namespace zelk::shell {

struct ShellContext {
    platform::Platform& platform;
    PopoverState& popoverState;
    PanelRegistry& panelRegistry;
    TrayStatus& tray;
    std::ostream* err = nullptr; // none: nowhere
    // Where the status item was when the popover last opened under it; none before.
    std::optional<platform::Rect> itemRect = std::nullopt;
};

} // namespace zelk::shell
