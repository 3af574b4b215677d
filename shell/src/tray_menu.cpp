#include "zelk/shell/tray_menu.hpp"

#include "zelk/shell/native_commands.hpp"
#include "zelk/shell/popover_toggle.hpp"

namespace zelk::shell {

std::vector<platform::MenuItem> trayMenu(ShellContext& context) {
    return {
        {"Show usage", [&context](const platform::Rect& item) { showPopover(context, item); },
         true},
        {"Open dashboard", [&context](const platform::Rect&) { showDashboard(context); }},
        {},
        {"Quit Zelk", [&context](const platform::Rect&) { context.platform.quit(0); }},
    };
}

} // namespace zelk::shell
