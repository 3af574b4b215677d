#include "shell/dashboard.hpp"

#include "shell/popover_panel.hpp"
#include "shell/window_table.hpp"

namespace zelk::shell {

using platform::ActivationPolicy;
using platform::WindowEventKind;

void showDashboard(ShellContext& context) {
    (void)context.platform.setActivationPolicy(ActivationPolicy::Regular);
    auto* dashboard = context.platform.window(kDashboardLabel);
    if (dashboard == nullptr) {
        return;
    }
    (void)dashboard->show();
    // Focusing a minimised or hidden window would activate the application for nothing.
    auto minimized = dashboard->isMinimized();
    auto visible = dashboard->isVisible();
    if (minimized && !minimized.value() && visible && visible.value()) {
        (void)dashboard->focus();
    }
}

void hidePopover(ShellContext& context) {
    if (auto panel = context.panelRegistry.find(kPopoverLabel)) {
        (void)panel->hide();
    } else if (auto* window = context.platform.window(kPopoverLabel)) {
        (void)window->hide();
    }
}

void setTrayTitle(ShellContext& context, const std::string& title) {
    if (auto* item = context.platform.statusItem(kStatusItemId)) {
        (void)item->setTitle(title);
    }
}

void onWindowEvent(ShellContext& context, platform::WindowEvent& event) {
    if (event.label() == kDashboardLabel && event.kind() == WindowEventKind::CloseRequested) {
        // The page keeps its state: the window is only ever hidden.
        event.preventClose();
        if (auto* dashboard = context.platform.window(kDashboardLabel)) {
            (void)dashboard->hide();
        }
        (void)context.platform.setActivationPolicy(ActivationPolicy::Accessory);
    } else if (event.label() == kPopoverLabel && event.kind() == WindowEventKind::FocusLost) {
        onPopoverFocusLost(context);
    }
}

} // namespace zelk::shell
