#include "zelk/shell/window_events.hpp"

#include "zelk/shell/popover_panel.hpp"
#include "zelk/shell/window_table.hpp"

namespace zelk::shell {

using platform::ActivationPolicy;
using platform::WindowEventKind;

void onWindowEvent(ShellContext& context, platform::WindowEvent& event) {
    if (event.label() == kDashboardLabel && event.kind() == WindowEventKind::CloseRequested) {
        event.preventClose();
        if (auto* dashboard = context.platform.window(kDashboardLabel)) {
            (void)dashboard->hide();
        }
        (void)context.platform.setActivationPolicy(ActivationPolicy::Accessory);
        // Without a window left, Zelk would stay the active application; the one the user
        // came from gets the focus back.
        (void)context.platform.yieldFocus();
    } else if (event.label() == kPopoverLabel && event.kind() == WindowEventKind::FocusLost) {
        onPopoverFocusLost(context);
    }
}

} // namespace zelk::shell
