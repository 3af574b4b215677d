#include "shell/platform/gtk/platform_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace zelk::platform::gtk {

namespace {

constexpr std::uint64_t kTitledStyle = 1;
constexpr std::uint64_t kWidthSizable = 2;
constexpr std::uint64_t kHeightSizable = 16;
constexpr std::uint64_t kCanJoinAllSpaces = 1;
constexpr std::uint64_t kIgnoresCycle = 64;

guint32 serverTime(GtkWidget* window) {
    if (guint32 time = gtk_get_current_event_time(); time != GDK_CURRENT_TIME) {
        return time;
    }
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) {
        return gdk_x11_get_server_time(gdkWindow);
    }
#else
    (void)window;
#endif
    return GDK_CURRENT_TIME;
}

} // namespace

PanelGtk::PanelGtk(WindowGtk& window) : window_(window) {}

Result<void> PanelGtk::show() {
    if (auto ok = window_.alive("panel show"); !ok) {
        return ok;
    }
    // Front without taking the keyboard: orderFrontRegardless.
    GtkWindow* window = GTK_WINDOW(window_.window_);
    const gboolean focusOnMap = gtk_window_get_focus_on_map(window);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_show(window_.window_);
    gtk_window_set_focus_on_map(window, focusOnMap);
    if (GdkWindow* gdkWindow = gtk_widget_get_window(window_.window_)) {
        gdk_window_raise(gdkWindow);
    }
    return {};
}

Result<void> PanelGtk::hide() {
    return window_.hide();
}

Result<bool> PanelGtk::isVisible() {
    return window_.isVisible();
}

Result<void> PanelGtk::showAndMakeKey() {
    if (auto ok = window_.alive("panel showAndMakeKey"); !ok) {
        return ok;
    }
    // Only this window comes forward; the dashboard stays where it is.
    gtk_widget_show(window_.window_);
    gtk_window_present_with_time(GTK_WINDOW(window_.window_), serverTime(window_.window_));
    gtk_widget_grab_focus(GTK_WIDGET(window_.webview_->view()));
    return {};
}

Result<void> PanelGtk::setSubviewAutoresizingMask(std::uint64_t mask) {
    if (auto ok = window_.alive("panel setSubviewAutoresizingMask"); !ok) {
        return ok;
    }
    GtkWidget* view = GTK_WIDGET(window_.webview_->view());
    gtk_widget_set_halign(view, (mask & kWidthSizable) != 0 ? GTK_ALIGN_FILL : GTK_ALIGN_START);
    gtk_widget_set_valign(view, (mask & kHeightSizable) != 0 ? GTK_ALIGN_FILL : GTK_ALIGN_START);
    return {};
}

Result<void> PanelGtk::setStyleMask(std::uint64_t mask) {
    if (auto ok = window_.alive("panel setStyleMask"); !ok) {
        return ok;
    }
    // Only a titled panel has a frame; the non-activating bit is this panel's nature.
    gtk_window_set_decorated(GTK_WINDOW(window_.window_), (mask & kTitledStyle) != 0);
    return {};
}

Result<void> PanelGtk::setLevel(std::int64_t level) {
    if (auto ok = window_.alive("panel setLevel"); !ok) {
        return ok;
    }
    GtkWindow* window = GTK_WINDOW(window_.window_);
    gtk_window_set_keep_above(window, level > 0);
    if (level > 0 && !gtk_widget_get_realized(window_.window_)) {
        // A pop-up's role: window managers keep it above and leave it unframed.
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    return {};
}

Result<void> PanelGtk::setCollectionBehaviour(std::uint64_t behaviour) {
    if (auto ok = window_.alive("panel setCollectionBehaviour"); !ok) {
        return ok;
    }
    GtkWindow* window = GTK_WINDOW(window_.window_);
    if ((behaviour & kCanJoinAllSpaces) != 0) {
        gtk_window_stick(window); // on every workspace
    } else {
        gtk_window_unstick(window);
    }
    const bool ignoresCycle = (behaviour & kIgnoresCycle) != 0;
    gtk_window_set_skip_taskbar_hint(window, ignoresCycle || window_.config_.skipTaskbar);
    gtk_window_set_skip_pager_hint(window, ignoresCycle || window_.config_.skipTaskbar);
    return {};
}

Result<void> PanelGtk::setHidesOnDeactivate(bool hides) {
    hidesOnDeactivate_ = hides;
    return {};
}

void PanelGtk::setEventHandler(std::shared_ptr<PanelEventHandler> handler) {
    handler_ = std::move(handler);
}

void PanelGtk::resignedKey() {
    if (handler_) {
        // The handler may be replaced while it runs; keep this one alive.
        auto handler = handler_;
        handler->fire(PanelEventHandler::Slot::DidResignKey);
    }
    if (!hidesOnDeactivate_) {
        return;
    }
    // Deactivation means no window of this program took the focus; the window that takes
    // it hears so after this focus loss, so look once the pending events have run.
    window_.platform_.dispatch([this] {
        if (window_.window_ == nullptr || !gtk_widget_get_visible(window_.window_)) {
            return;
        }
        for (Window* any : window_.platform_.windows()) {
            GtkWidget* widget = static_cast<WindowGtk*>(any)->widget();
            if (widget != nullptr && gtk_window_is_active(GTK_WINDOW(widget))) {
                return;
            }
        }
        (void)window_.hide();
    });
}

} // namespace zelk::platform::gtk
