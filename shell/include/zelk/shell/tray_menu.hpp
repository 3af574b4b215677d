#pragma once
// The status item's menu: what trays that report no clicks open on a click, and trays that
// report them on a right click.

#include "zelk/shell/shell_context.hpp"

#include <vector>

namespace zelk::shell {

// "Show usage" (the primary entry: shows the popover under the item, or gives it the
// keyboard when it is shown already), "Open dashboard", a separator, "Quit Zelk" (ends the
// event loop with 0).
std::vector<platform::MenuItem> trayMenu(ShellContext& context);

} // namespace zelk::shell
