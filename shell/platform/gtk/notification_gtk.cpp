#include "notification_gtk.hpp"

#include <gio/gio.h>

namespace zelk::platform::gtk {

NotifierGtk::~NotifierGtk() {
    if (application_ != nullptr) {
        g_object_unref(application_);
    }
}

Result<void> NotifierGtk::notify(const Notification& notification) {
    if (application_ == nullptr) {
        application_ = g_application_new(kApplicationId, G_APPLICATION_NON_UNIQUE);
    }
    if (!g_application_get_is_registered(application_)) {
        GError* error = nullptr;
        if (!g_application_register(application_, nullptr, &error)) {
            std::string why = error != nullptr ? error->message : "unknown error";
            g_clear_error(&error);
            return Error{"no desktop notifications: cannot register " +
                         std::string(kApplicationId) + " on the session bus: " + why};
        }
    }
    GNotification* shown = g_notification_new(notification.title.c_str());
    if (!notification.body.empty()) {
        g_notification_set_body(shown, notification.body.c_str());
    }
    GIcon* icon = g_themed_icon_new(kApplicationId);
    g_notification_set_icon(shown, icon);
    g_object_unref(icon);
    // An empty id would make every notification replace the last one.
    g_application_send_notification(
        application_, notification.tag.empty() ? nullptr : notification.tag.c_str(), shown);
    g_object_unref(shown);
    return {};
}

} // namespace zelk::platform::gtk
