#pragma once
// How the AppKit backend answers the system's requests to quit, as plain logic so that it is
// checked on every machine, not only where AppKit builds.
//
// A quit from the menu, the Dock or another application ends `run`, and main() shuts down in
// order. A quit while the user's session ends (log out, restart, shut down) cannot be turned
// into that, since cancelling it would cancel the logout: the backend answers "later", runs
// the session-end handler off the main thread (it stops the engine, joins the workers and
// saves the stores) and then lets AppKit end the process.
//
// The session's end shows two ways: the quit request's Apple event names its reason, and the
// workspace announces a power-off before the requests come. A logout that another
// application cancels leaves that announcement behind; the next quit request that does not
// come from the system (the Quit menu item) clears it.

namespace zelk::platform::appkit {

enum class QuitSource {
    Application,  // terminate: from the Quit menu item, no Apple event
    AppleEvent,   // a quit Apple event without a session-ending reason (the Dock, a script)
    SessionEnding // a quit Apple event whose reason is a logout, restart or shut-down
};

enum class QuitAnswer {
    Now,       // NSTerminateNow: nothing to shut down
    EndRun,    // NSTerminateCancel, and `run` returns so that main() shuts down
    EndSession // NSTerminateLater: the session-end handler runs, then the process ends
};

class QuitRequests {
public:
    // NSWorkspaceWillPowerOffNotification.
    void sessionWillEnd() { announced_ = true; }
    bool sessionAnnounced() const { return announced_; }

    // `running`: the event loop of `run` is running; `handled`: a session-end handler is set.
    QuitAnswer answer(QuitSource source, bool running, bool handled) {
        const bool fromTheSystem = source != QuitSource::Application;
        const bool sessionEnding =
            source == QuitSource::SessionEnding || (fromTheSystem && announced_);
        if (!sessionEnding) {
            announced_ = false; // a logout announced earlier was cancelled
        }
        if (!running) {
            return QuitAnswer::Now;
        }
        if (!sessionEnding) {
            return QuitAnswer::EndRun;
        }
        return handled ? QuitAnswer::EndSession : QuitAnswer::Now;
    }

private:
    bool announced_ = false;
};

} // namespace zelk::platform::appkit
