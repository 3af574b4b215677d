#include "zelk/shell/tray_status.hpp"

#include "zelk/shell/native_commands.hpp"
#include "zelk/shell/shell_context.hpp"

#include <ostream>

namespace zelk::shell {

void onTrayShownChanged(ShellContext& context, bool shown) {
    TrayStatus& tray = context.tray;
    if (tray.shown_ == shown) {
        return;
    }
    tray.shown_ = shown;
    if (!shown) {
        if (context.err != nullptr) {
            *context.err << kNoTrayMessage << '\n' << std::flush;
        }
        showDashboard(context);
    }
    if (tray.listener_) {
        tray.listener_(shown);
    }
}

} // namespace zelk::shell
