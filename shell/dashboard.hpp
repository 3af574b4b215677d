#pragma once
// The dashboard's life (shown on request, hidden instead of closed) and the window events.

#include "shell/shell_context.hpp"

#include <string>

namespace zelk::shell {

// Regular application, then the dashboard shown and focused. Platform failures are ignored.
void showDashboard(ShellContext& context);

// Hides the popover panel (or the plain window) without stamping the hide, so the next click
// on the status item opens it again. Platform failures are ignored.
void hidePopover(ShellContext& context);

// Sets the "main" status item's title exactly as given; nothing when there is no item.
void setTrayTitle(ShellContext& context, const std::string& title);

// The window-event handler of both windows: the dashboard's close request hides it and makes
// the application an accessory again; the popover's focus loss hides it.
void onWindowEvent(ShellContext& context, platform::WindowEvent& event);

} // namespace zelk::shell
