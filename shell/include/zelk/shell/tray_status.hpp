#pragma once
// Whether the status item is on screen, and what the shell does when it is not: a tray
// application without a tray would run with nothing to see and no way to quit.

#include <functional>
#include <optional>

namespace zelk::shell {

struct ShellContext;

// What the user reads on standard error when no tray took the item.
inline constexpr const char* kNoTrayMessage =
    "zelk: no system tray found; opening the dashboard (the tray icon appears when a panel "
    "starts)";

// The event that tells the pages: {"shown": bool}.
inline constexpr const char* kTrayStatusEvent = "tray-status";

// Main thread only.
class TrayStatus {
public:
    // None until the backend first says; backends whose item is always shown never do.
    std::optional<bool> shown() const { return shown_; }
    // Told of every change, after it is recorded.
    void setListener(std::function<void(bool shown)> listener) { listener_ = std::move(listener); }

private:
    friend void onTrayShownChanged(ShellContext& context, bool shown);
    std::optional<bool> shown_;
    std::function<void(bool)> listener_;
};

// The backend's report: the item came into a tray, or has had none for a while. Losing the
// tray prints kNoTrayMessage and shows the dashboard, which then offers to quit; a report
// that changes nothing does nothing.
void onTrayShownChanged(ShellContext& context, bool shown);

} // namespace zelk::shell
