#include "shell/popover_panel.hpp"

#include "shell/window_table.hpp"

#include <memory>

namespace zelk::shell {

using platform::Error;
using platform::PanelEventHandler;

platform::Result<void> convertPopover(ShellContext& context) {
    auto* window = context.platform.window(kPopoverLabel);
    if (window == nullptr) {
        return {};
    }
    auto converted = context.platform.convertToPanel(*window);
    if (!converted) {
        return converted.error();
    }
    std::shared_ptr<platform::NativePanel> panel = std::move(converted.value());
    if (!panel) {
        return {}; // no panels on this platform: the plain window and its focus loss remain
    }
    // The webview follows the panel's size.
    if (auto resized = panel->setSubviewAutoresizingMask(platform::kFillAutoresizingMask);
        !resized) {
        return resized.error();
    }
    context.panelRegistry.insert(panel);

    if (!context.platform.isMainThread()) {
        return Error{"Must be on main thread"};
    }
    auto handler = std::make_shared<PanelEventHandler>();
    handler->set(PanelEventHandler::Slot::DidResignKey,
                 [&context] { onPopoverResignKey(context); });
    panel->setEventHandler(std::move(handler));

    // Order matters on AppKit: the style mask resets parts of the window's state.
    (void)panel->setStyleMask(platform::kNonactivatingPanelStyleMask);
    (void)panel->setLevel(platform::kPopUpMenuWindowLevel);
    (void)panel->setCollectionBehaviour(platform::kPopoverCollectionBehaviour);
    (void)panel->setHidesOnDeactivate(false); // the delegate hides it instead
    return {};
}

void onPopoverResignKey(ShellContext& context) {
    if (auto panel = context.panelRegistry.find(kPopoverLabel)) {
        (void)panel->hide();
    }
    context.popoverState.stampHidden(context.platform.now());
}

void onPopoverFocusLost(ShellContext& context) {
    if (auto* window = context.platform.window(kPopoverLabel)) {
        (void)window->hide();
    }
    context.popoverState.stampHidden(context.platform.now());
}

} // namespace zelk::shell
