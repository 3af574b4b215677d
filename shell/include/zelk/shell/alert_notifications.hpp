#pragma once
// Budget alerts as desktop notifications: the refresh engine decides them on its own thread,
// the platform shows them on the main thread.

#include "zelk/core/budget_alerts.hpp"
#include "zelk/platform/platform.hpp"

#include <functional>
#include <string>

namespace zelk::shell {

platform::Notification notificationOf(const core::BudgetAlert& alert);

// Posts the alert to the main thread and shows it there; a platform that cannot show it is
// reported on `log` ("zelk: no desktop notifications: ..."), once per alert. Any thread.
void notifyOnMainThread(platform::Platform& platform, const core::BudgetAlert& alert,
                        std::function<void(const std::string& line)> log);

} // namespace zelk::shell
