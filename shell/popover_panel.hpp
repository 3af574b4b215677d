#pragma once
// Turns the popover window into the non-activating panel and hides it when it loses key.

#include "shell/shell_context.hpp"

namespace zelk::shell {

// Setup step: converts the "popover" window (skipped when there is none, or when the
// platform has no panels), registers it, installs the resign-key delegate and applies the
// panel settings. An error is fatal to start-up.
platform::Result<void> convertPopover(ShellContext& context);

// The panel's resign-key slot: hide the panel, stamp the hide.
void onPopoverResignKey(ShellContext& context);

// The plain window's focus loss (only reported when the popover was not converted).
void onPopoverFocusLost(ShellContext& context);

} // namespace zelk::shell
