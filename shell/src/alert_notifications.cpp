/*
 * Turns a budget alert into a desktop notification raised on the main thread, passing a failure to
 * the optional log callback.
 */
#include "zelk/shell/alert_notifications.hpp"

#include <utility>

namespace zelk::shell {

platform::Notification notificationOf(const core::BudgetAlert& alert) {
    return {alert.title, alert.body, alert.tag};
}

void notifyOnMainThread(platform::Platform& platform, const core::BudgetAlert& alert,
                        std::function<void(const std::string& line)> log) {
    // The alert is converted before dispatching, so the task does not refer to `alert`; `platform`
    // must outlive it.
    platform.dispatch([&platform, shown = notificationOf(alert), log = std::move(log)] {
        if (auto raised = platform.notify(shown); !raised && log) {
            log("zelk: " + raised.error().message);
        }
    });
}

} // namespace zelk::shell
