#include "tray_host_gtk.hpp"

#include "objects_gtk.hpp"

#include <gio/gio.h>

namespace zelk::platform::gtk {

bool statusNotifierHostRunning(GDBusConnection* bus) {
    if (bus == nullptr) {
        return false;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kStatusNotifierWatcher), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    bool running = false;
    if (reply != nullptr) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        running = owned != FALSE;
        g_variant_unref(reply);
    }
    g_clear_error(&error);
    return running;
}

TrayKind resolveTrayKind(TrayKind requested, GDBusConnection* bus) {
    if (requested != TrayKind::Auto) {
        return requested;
    }
    return appIndicatorBuilt() && statusNotifierHostRunning(bus) ? TrayKind::AppIndicator
                                                                 : TrayKind::StatusIcon;
}

} // namespace zelk::platform::gtk
