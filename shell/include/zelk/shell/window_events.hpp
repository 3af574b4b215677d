#pragma once
// The one window-event handler of both windows.

#include "zelk/shell/shell_context.hpp"

namespace zelk::shell {

// The dashboard's close request hides it (the page keeps its state), makes the application
// an accessory again and hands the focus back to the application the user came from; the
// plain popover window's focus loss hides it. Every other event is left alone. Platform
// failures are ignored.
void onWindowEvent(ShellContext& context, platform::WindowEvent& event);

} // namespace zelk::shell
