// How the AppKit backend answers quit requests (plain logic, checked here on any machine):
// an orderly end whatever asks, and a logout's announcement that does not outlive a
// cancelled logout.

#include "quit_requests_appkit.hpp"

#include <gtest/gtest.h>

namespace zelk::platform::appkit {
namespace {

TEST(QuitRequests, EachSourceGetsItsAnswer) {
    struct Case {
        QuitSource source;
        bool running;
        bool handled;
        QuitAnswer answer;
    };
    const Case cases[] = {
        // Quit menu item, Dock, a script: `run` returns and main() shuts down.
        {QuitSource::Application, true, true, QuitAnswer::EndRun},
        {QuitSource::AppleEvent, true, true, QuitAnswer::EndRun},
        // Logout, restart, shut down: never cancelled; the handler runs first.
        {QuitSource::SessionEnding, true, true, QuitAnswer::EndSession},
        {QuitSource::SessionEnding, true, false, QuitAnswer::Now},
        // Outside the event loop there is nothing running to stop.
        {QuitSource::Application, false, true, QuitAnswer::Now},
        {QuitSource::SessionEnding, false, true, QuitAnswer::Now},
    };
    for (const Case& c : cases) {
        QuitRequests requests;
        EXPECT_EQ(requests.answer(c.source, c.running, c.handled), c.answer)
            << static_cast<int>(c.source) << " running " << c.running << " handled " << c.handled;
    }
}

TEST(QuitRequests, AnAnnouncedPowerOffMakesTheSystemsQuitASessionEnd) {
    QuitRequests requests;
    requests.sessionWillEnd();
    // The quit request of a logout that names no reason still ends the session.
    EXPECT_EQ(requests.answer(QuitSource::AppleEvent, true, true), QuitAnswer::EndSession);
}

TEST(QuitRequests, ACancelledLogoutLeavesNoSessionEndBehind) {
    QuitRequests requests;
    requests.sessionWillEnd();
    // Another application cancelled the logout; later the user quits from the menu.
    EXPECT_EQ(requests.answer(QuitSource::Application, true, true), QuitAnswer::EndRun);
    EXPECT_FALSE(requests.sessionAnnounced());
    EXPECT_EQ(requests.answer(QuitSource::AppleEvent, true, true), QuitAnswer::EndRun);
}

} // namespace
} // namespace zelk::platform::appkit
