#pragma once
// What the running Zelk does when a second launch asks for it.

#include "zelk/shell/shell_context.hpp"

#include <string>
#include <vector>

namespace zelk::shell {

// On the main thread. A backend that printed where its windows are (the web backend) prints
// those lines again, and they are answered for the second launch to print too; a desktop
// shows the popover under the status item, or the dashboard while the item's place is not
// known yet, and answers nothing.
std::vector<std::string> showToSecondLaunch(ShellContext& context);

} // namespace zelk::shell
