#include "zelk/shell/second_launch.hpp"

#include "zelk/shell/native_commands.hpp"
#include "zelk/shell/popover_toggle.hpp"

namespace zelk::shell {

std::vector<std::string> showToSecondLaunch(ShellContext& context) {
    std::vector<std::string> lines = context.platform.printAddresses();
    if (!lines.empty()) {
        return lines;
    }
    if (context.itemRect && context.tray.shown().value_or(true)) {
        showPopover(context, *context.itemRect);
    } else {
        showDashboard(context);
    }
    return {};
}

} // namespace zelk::shell
