#pragma once
// Which kind of tray the desktop offers, asked at run time.

#include "zelk/platform/gtk/platform_gtk.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace zelk::platform::gtk {

inline constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

// True when a StatusNotifierWatcher owns its name on `bus` (KDE, GNOME with the
// AppIndicator extension, XFCE/MATE/Cinnamon with their indicator plug-ins, waybar, ...);
// false without a bus.
bool statusNotifierHostRunning(GDBusConnection* bus);

// Auto becomes AppIndicator when that was built and a watcher runs on `bus`, else StatusIcon.
TrayKind resolveTrayKind(TrayKind requested, GDBusConnection* bus);

} // namespace zelk::platform::gtk
