#pragma once
// Desktop notifications on Linux through GIO's GNotification. GNotification needs a
// registered GApplication; Zelk runs GTK's own loop without one, so the notifier registers a
// plain GApplication of Zelk's id on the session bus the first time it shows something, as a
// non-unique application (it never owns the bus name, so a second copy or a later GtkApplication
// is not disturbed). GIO then talks to whatever serves notifications there: GNOME Shell
// (org.gtk.Notifications) or any org.freedesktop.Notifications daemon (dunst, xfce4-notifyd,
// notification-daemon, KDE Plasma), and the desktop portal inside a sandbox.
//
// Main thread only.

#include "zelk/platform/types.hpp"

typedef struct _GApplication GApplication;

namespace zelk::platform::gtk {

inline constexpr const char* kApplicationId = "dev.vantor.zelk";

class NotifierGtk {
public:
    NotifierGtk() = default;
    ~NotifierGtk();
    NotifierGtk(const NotifierGtk&) = delete;
    NotifierGtk& operator=(const NotifierGtk&) = delete;

    // Registers on the session bus first if need be (tried again at the next notification
    // when it fails); an error names the reason, such as no session bus.
    Result<void> notify(const Notification& notification);

private:
    GApplication* application_ = nullptr;
};

} // namespace zelk::platform::gtk
