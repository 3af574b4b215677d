#include "objects_gtk.hpp"
#include "tray_host_gtk.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#ifdef ZELK_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>

namespace zelk::platform::gtk {

extern const std::uint8_t kTraySymbolicSvg[];
extern const std::size_t kTraySymbolicSvgSize;

namespace {

// How long the item may go without a tray before the user is told: a panel that restarts,
// or starts a moment after Zelk at login, comes back within it.
constexpr guint kNoTrayGraceSeconds = 5;

constexpr const char* kSymbolicIconName = "zelk-tray-symbolic";
constexpr const char* kPlainIconName = "zelk-tray";

// ---- the icon ----

// The text colour of a label in a realised window: what a panel of the current theme draws
// its text in. (An unparented label answers white in GTK 3, whatever the theme.)
GdkRGBA themeForeground() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWidget* label = gtk_label_new("");
    gtk_container_add(GTK_CONTAINER(window), label);
    gtk_widget_realize(window);
    gtk_widget_realize(label);
    GdkRGBA colour{};
    GtkStyleContext* style = gtk_widget_get_style_context(label);
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
    gtk_widget_destroy(window);
    return colour;
}

std::uint8_t channel(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

// A template image in the theme's text colour; any other image as it is.
Image themedIcon(const StatusItemConfig& config) {
    if (!config.iconIsTemplate) {
        return config.icon;
    }
    const GdkRGBA colour = themeForeground();
    return tintTemplate(config.icon, channel(colour.red), channel(colour.green),
                        channel(colour.blue));
}

// Whether the XEmbed tray says which colours its icons should have
// (_NET_SYSTEM_TRAY_COLORS): GTK then draws a symbolic icon in its foreground, and in
// black where the tray does not say.
bool trayGivesColours() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return false;
    }
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    const ::Window owner = XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False));
    if (owner == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(display);
    const int status =
        XGetWindowProperty(x, owner, XInternAtom(x, "_NET_SYSTEM_TRAY_COLORS", False), 0, 12, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (data != nullptr) {
        XFree(data);
    }
    return status == Success && type == XA_CARDINAL && format == 32 && items >= 3;
#else
    return false;
#endif
}

bool svgLoadable() {
    GSList* formats = gdk_pixbuf_get_formats();
    bool found = false;
    for (GSList* format = formats; format != nullptr && !found; format = format->next) {
        gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(format->data));
        found = g_strcmp0(name, "svg") == 0;
        g_free(name);
    }
    g_slist_free(formats);
    return found;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

// The icon as files in a folder of the user's private runtime folder, where trays and GTK's
// icon theme look it up by name: a symbolic SVG that trays recolour to their foreground (its
// own fill, for those that do not, the theme's text colour), and a PNG in that colour for
// desktops without an SVG loader.
struct TrayIcon {
    std::string folder;
    std::string name;
};

std::optional<TrayIcon> writeTrayIcon(const StatusItemConfig& config) {
    const std::string folder = std::string(g_get_user_runtime_dir()) + "/dev.vantor.zelk";
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        g_warning("zelk: cannot create the tray icon folder %s", folder.c_str());
        return std::nullopt;
    }
    const Image plain = themedIcon(config);
    std::string svg;
    if (config.iconIsTemplate) {
        const GdkRGBA colour = themeForeground();
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", channel(colour.red), channel(colour.green),
                      channel(colour.blue));
        svg.assign(reinterpret_cast<const char*>(kTraySymbolicSvg), kTraySymbolicSvgSize);
        for (std::size_t at = svg.find("#000000"); at != std::string::npos;
             at = svg.find("#000000", at + 7)) {
            svg.replace(at, 7, hex);
        }
    }
    GdkPixbuf* pixbuf = pixbufOf(plain);
    const std::string png = folder + "/" + kPlainIconName + ".png";
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, png.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        g_warning("zelk: cannot write the tray icon %s: %s", png.c_str(), error->message);
        g_error_free(error);
        return std::nullopt;
    }
    if (!svg.empty() && svgLoadable() &&
        writeFile(folder + "/" + kSymbolicIconName + ".svg", svg)) {
        return TrayIcon{folder, kSymbolicIconName};
    }
    return TrayIcon{folder, kPlainIconName};
}

// ---- the menu ----

// The shell's menu as a GtkMenu; choosing an entry calls `choose` with its index.
class TrayMenu {
public:
    TrayMenu(const std::vector<MenuItem>& entries, std::function<void(std::size_t)> choose)
        : choose_(std::move(choose)) {
        menu_ = gtk_menu_new();
        g_object_ref_sink(menu_);
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const MenuItem& entry = entries[index];
            if (entry.label.empty()) {
                gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
            g_object_set_data(G_OBJECT(item), kEntryKey, GSIZE_TO_POINTER(index));
            g_signal_connect(
                item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, TrayMenu* self) {
                    self->choose_(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(chosen), kEntryKey)));
                }),
                this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
            if (entry.primary && primary_ == nullptr) {
                primary_ = item;
            }
        }
        gtk_widget_show_all(menu_);
    }

    ~TrayMenu() {
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }

    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    GtkMenu* menu() const { return GTK_MENU(menu_); }
    GtkWidget* primary() const { return primary_; }
    bool empty() const { return primary_ == nullptr && entryCount() == 0; }

private:
    std::size_t entryCount() const {
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
        const std::size_t count = g_list_length(children);
        g_list_free(children);
        return count;
    }

    static constexpr const char* kEntryKey = "zelk-menu-entry";
    GtkWidget* menu_ = nullptr;
    GtkWidget* primary_ = nullptr;
    std::function<void(std::size_t)> choose_;
};

// ---- the two kinds of tray ----

// One way of being in a tray. `inTray` reports, on the main thread, when the tray takes the
// item or lets it go.
class TrayPath {
public:
    virtual ~TrayPath() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual bool inTray() const = 0;
    virtual TrayKind kind() const = 0;
};

struct PathHooks {
    const StatusItemConfig& config; // the item's, kept current by TrayItem
    std::function<void()> inTrayChanged;
    std::function<void(std::size_t entry, const Rect& itemRect)> choose;
};

MouseButton buttonOf(guint button) {
    switch (button) {
    case 2:
        return MouseButton::Middle;
    case 3:
        return MouseButton::Right;
    default:
        return MouseButton::Left;
    }
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// XEmbed tray (GtkStatusIcon): an icon that reports clicks with its position on screen and
// opens the menu on a right click. XEmbed icons have no room for text, so the title is the
// icon's tooltip and accessible name.
class StatusIconPath final : public TrayPath {
public:
    StatusIconPath(PathHooks hooks, const TrayIcon& icon)
        : hooks_(std::move(hooks)),
          menu_(hooks_.config.menu, [this](std::size_t entry) { hooks_.choose(entry, frame()); }),
          iconName_(icon.name == kSymbolicIconName ? kSymbolicIconName : nullptr) {
        gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon.folder.c_str());
        icon_ = gtk_status_icon_new();
        gtk_status_icon_set_name(icon_, "zelk");
        showIcon();
        showTitle();
        g_signal_connect(icon_, "button-press-event",
                         G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event,
                                        StatusIconPath* self) -> gboolean {
                             self->onButton(event);
                             return TRUE;
                         }),
                         this);
        g_signal_connect(icon_, "button-release-event",
                         G_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event,
                                        StatusIconPath* self) -> gboolean {
                             self->onButton(event);
                             return TRUE;
                         }),
                         this);
        g_signal_connect(icon_, "notify::embedded",
                         G_CALLBACK(+[](GtkStatusIcon*, GParamSpec*, StatusIconPath* self) {
                             self->hooks_.inTrayChanged();
                         }),
                         this);
        gtk_status_icon_set_visible(icon_, TRUE);
    }

    ~StatusIconPath() override {
        g_signal_handlers_disconnect_by_data(icon_, this);
        gtk_status_icon_set_visible(icon_, FALSE);
        g_object_unref(icon_);
    }

    void setTitle(const std::string&) override { showTitle(); }
    bool inTray() const override { return gtk_status_icon_is_embedded(icon_) != FALSE; }
    TrayKind kind() const override { return TrayKind::StatusIcon; }

private:
    // A symbolic icon where the tray gives its foreground, else the icon in the theme's
    // text colour.
    void showIcon() {
        if (iconName_ != nullptr && hooks_.config.iconIsTemplate && trayGivesColours()) {
            gtk_status_icon_set_from_icon_name(icon_, iconName_);
            return;
        }
        GdkPixbuf* pixbuf = pixbufOf(themedIcon(hooks_.config));
        gtk_status_icon_set_from_pixbuf(icon_, pixbuf);
        g_object_unref(pixbuf);
    }

    void showTitle() {
        const std::string& title = hooks_.config.title;
        const std::string text = title.empty() ? "Zelk" : title;
        gtk_status_icon_set_title(icon_, text.c_str());
        gtk_status_icon_set_tooltip_text(icon_, text.c_str());
    }

    void onButton(const GdkEventButton* event) {
        if (event->type == GDK_BUTTON_PRESS && event->button == 3 && !hooks_.config.menu.empty()) {
            gtk_menu_popup_at_pointer(menu_.menu(), reinterpret_cast<const GdkEvent*>(event));
        }
        if (!hooks_.config.onEvent) {
            return;
        }
        StatusItemEvent out;
        out.button = buttonOf(event->button);
        if (event->type == GDK_2BUTTON_PRESS) {
            out.kind = StatusItemEventKind::DoubleClick;
        } else if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) {
            out.kind = StatusItemEventKind::Click;
            out.state =
                event->type == GDK_BUTTON_PRESS ? MouseButtonState::Down : MouseButtonState::Up;
        } else {
            return; // triple clicks
        }
        out.rect = frame();
        hooks_.config.onEvent(out);
    }

    // The icon's frame in physical pixels, top-left origin.
    Rect frame() const {
        GdkScreen* screen = nullptr;
        GdkRectangle area{};
        if (!gtk_status_icon_get_geometry(icon_, &screen, &area, nullptr)) {
            return {};
        }
        int scale = 1;
        if (screen != nullptr) {
            GdkMonitor* monitor = gdk_display_get_monitor_at_point(
                gdk_screen_get_display(screen), area.x + area.width / 2, area.y + area.height / 2);
            if (monitor != nullptr) {
                scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
            }
        }
        return Rect{static_cast<double>(area.x) * scale, static_cast<double>(area.y) * scale,
                    static_cast<double>(area.width) * scale,
                    static_cast<double>(area.height) * scale};
    }

    PathHooks hooks_;
    TrayMenu menu_;
    const char* iconName_ = nullptr; // the symbolic icon's, null when there is none
    GtkStatusIcon* icon_ = nullptr;
};

G_GNUC_END_IGNORE_DEPRECATIONS

#ifdef ZELK_HAVE_APPINDICATOR

// An AppIndicator that never puts up a GtkStatusIcon of its own when the watcher goes: the
// tray item does the switching, with clicks that open the popover.
struct ZelkIndicator {
    AppIndicator parent;
};
struct ZelkIndicatorClass {
    AppIndicatorClass parent;
};

G_DEFINE_TYPE(ZelkIndicator, zelk_indicator, APP_INDICATOR_TYPE)

void zelk_indicator_class_init(ZelkIndicatorClass* type) {
    type->parent.fallback = nullptr;
    type->parent.unfallback = nullptr;
}

void zelk_indicator_init(ZelkIndicator*) {}

// What hosts show on hover: many draw no label (XFCE, KDE Plasma), so the title carries the
// amount too.
std::string indicatorTitle(const std::string& title) {
    return title.empty() ? "Zelk" : "Zelk \u2014 " + title + " today";
}

// StatusNotifierItem (AppIndicator): the host draws the icon with the amount as its label,
// shows the title on hover and opens the menu on a click; it reports no click position.
class AppIndicatorPath final : public TrayPath {
public:
    AppIndicatorPath(PathHooks hooks, const TrayIcon& icon)
        : hooks_(std::move(hooks)), menu_(hooks_.config.menu, [this](std::size_t entry) {
              hooks_.choose(entry, itemEstimate());
          }) {
        indicator_ = APP_INDICATOR(g_object_new(
            zelk_indicator_get_type(), "id", "dev.vantor.zelk", "category", "ApplicationStatus",
            "icon-name", icon.name.c_str(), "icon-theme-path", icon.folder.c_str(), nullptr));
        g_signal_connect(indicator_, "connection-changed",
                         G_CALLBACK(+[](AppIndicator*, gboolean connected, AppIndicatorPath* self) {
                             self->connected_ = connected != FALSE;
                             self->hooks_.inTrayChanged();
                         }),
                         this);
        app_indicator_set_menu(indicator_, menu_.menu());
        if (menu_.primary() != nullptr) {
            app_indicator_set_secondary_activate_target(indicator_, menu_.primary());
        }
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        setTitle(hooks_.config.title);
    }

    ~AppIndicatorPath() override {
        g_signal_handlers_disconnect_by_data(indicator_, this);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
    }

    void setTitle(const std::string& title) override {
        app_indicator_set_title(indicator_, indicatorTitle(title).c_str());
        // The guide reserves room for a four-digit amount so the panel does not jump.
        app_indicator_set_label(indicator_, title.c_str(), "$0000.00");
    }

    bool inTray() const override { return connected_; }
    TrayKind kind() const override { return TrayKind::AppIndicator; }

private:
    // The menu was next to the item, so the pointer is near it: the item is taken to be at
    // the pointer, on the edge of the work area nearest to it (the panel's).
    static Rect itemEstimate() {
        GdkDisplay* display = gdk_display_get_default();
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
        if (monitor == nullptr) {
            return Rect{static_cast<double>(x), static_cast<double>(y), 0, 0};
        }
        GdkRectangle work{};
        gdk_monitor_get_workarea(monitor, &work);
        const double scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        const int toTop = y - work.y;
        const int toBottom = work.y + work.height - y;
        const int toLeft = x - work.x;
        const int toRight = work.x + work.width - x;
        double itemX = x;
        double itemY = y;
        if (std::min(toTop, toBottom) <= std::min(toLeft, toRight)) {
            itemY = toTop <= toBottom ? work.y - 1 : work.y + work.height + 1;
        } else {
            itemX = toLeft <= toRight ? work.x - 1 : work.x + work.width + 1;
        }
        return Rect{itemX * scale, itemY * scale, 0, 0};
    }

    PathHooks hooks_;
    TrayMenu menu_;
    AppIndicator* indicator_ = nullptr;
    bool connected_ = false;
};

#endif

// ---- the item ----

// The "main" item: on the StatusNotifierItem path while a watcher owns its name on the
// session bus, else on the XEmbed path; one icon at a time. Tells the shell when the item
// comes into a tray, and when it has had none for kNoTrayGraceSeconds.
class TrayItem final : public StatusItemGtk {
public:
    TrayItem(StatusItemConfig config, TrayIcon icon, TrayKind requested)
        : StatusItemGtk(std::move(config)), icon_(std::move(icon)), requested_(requested) {
        // One reference to the session bus for the item's life: dropping the last one (as a
        // one-off check did) while the AppIndicator library was getting the bus now and then
        // left the library without a connection, and its item was never registered.
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        follow(resolveTrayKind(requested_, bus_));
        if (bus_ != nullptr && requested_ == TrayKind::Auto && appIndicatorBuilt()) {
            watch_ = g_bus_watch_name_on_connection(
                bus_, kStatusNotifierWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
                +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
                    static_cast<TrayItem*>(self)->follow(TrayKind::AppIndicator);
                },
                +[](GDBusConnection*, const gchar*, gpointer self) {
                    static_cast<TrayItem*>(self)->follow(TrayKind::StatusIcon);
                },
                this, nullptr);
        }
    }

    ~TrayItem() override {
        if (watch_ != 0) {
            g_bus_unwatch_name(watch_);
        }
        if (graceTimer_ != 0) {
            g_source_remove(graceTimer_);
        }
        path_.reset();
        if (bus_ != nullptr) {
            g_object_unref(bus_);
        }
    }

    TrayKind kind() const override { return path_ ? path_->kind() : TrayKind::StatusIcon; }

    Result<void> setTitle(const std::string& title) override {
        config_.title = title;
        if (path_) {
            path_->setTitle(title);
        }
        return {};
    }

private:
    void follow(TrayKind kind) {
        if (path_ && path_->kind() == kind) {
            return;
        }
        path_.reset(); // the old icon goes before the new one comes
        PathHooks hooks{config_, [this] { inTrayChanged(); },
                        [this](std::size_t entry, const Rect& itemRect) {
                            if (entry < config_.menu.size() && config_.menu[entry].action) {
                                config_.menu[entry].action(itemRect);
                            }
                        }};
#ifdef ZELK_HAVE_APPINDICATOR
        if (kind == TrayKind::AppIndicator) {
            path_ = std::make_unique<AppIndicatorPath>(std::move(hooks), icon_);
        }
#endif
        if (!path_) {
            path_ = std::make_unique<StatusIconPath>(std::move(hooks), icon_);
        }
        inTrayChanged();
    }

    void inTrayChanged() {
        if (path_ && path_->inTray()) {
            if (graceTimer_ != 0) {
                g_source_remove(std::exchange(graceTimer_, 0));
            }
            report(true);
            return;
        }
        if (graceTimer_ == 0) {
            graceTimer_ = g_timeout_add_seconds(
                kNoTrayGraceSeconds,
                +[](gpointer data) -> gboolean {
                    auto* self = static_cast<TrayItem*>(data);
                    self->graceTimer_ = 0;
                    if (!self->path_ || !self->path_->inTray()) {
                        self->report(false);
                    }
                    return G_SOURCE_REMOVE;
                },
                this);
        }
    }

    void report(bool shown) {
        if (reported_ == shown) {
            return;
        }
        reported_ = shown;
        if (config_.onShownChanged) {
            config_.onShownChanged(shown);
        }
    }

    TrayIcon icon_;
    TrayKind requested_;
    std::unique_ptr<TrayPath> path_;
    GDBusConnection* bus_ = nullptr;
    guint watch_ = 0;
    guint graceTimer_ = 0;
    std::optional<bool> reported_;
};

} // namespace

std::unique_ptr<StatusItemGtk> makeTrayItem(StatusItemConfig config, TrayKind requested) {
    auto icon = writeTrayIcon(config);
    if (!icon) {
        return nullptr;
    }
    return std::make_unique<TrayItem>(std::move(config), std::move(*icon), requested);
}

bool appIndicatorBuilt() {
#ifdef ZELK_HAVE_APPINDICATOR
    return true;
#else
    return false;
#endif
}

} // namespace zelk::platform::gtk
