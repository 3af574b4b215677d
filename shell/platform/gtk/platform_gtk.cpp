#include "zelk/platform/gtk/platform_gtk.hpp"

#include "notification_gtk.hpp"
#include "objects_gtk.hpp"
#include "page_scheme_gtk.hpp"
#include "zelk/platform/png_image.hpp"

#include <algorithm>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zelk::platform::gtk {

extern const std::uint8_t kAppIconPng[];
extern const std::size_t kAppIconPngSize;

GdkPixbuf* pixbufOf(const Image& image) {
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

std::unique_ptr<PlatformGtk> PlatformGtk::create(GtkOptions options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return std::unique_ptr<PlatformGtk>(new PlatformGtk(std::move(options)));
}

PlatformGtk::PlatformGtk(GtkOptions options) : options_(std::move(options)) {
    if (!options_.assets) {
        options_.assets = [](std::string_view path) { return page::findPageAsset(path); };
    }
    static const bool named = [] {
        g_set_prgname("zelk");
        g_set_application_name("Zelk");
        return true;
    }();
    (void)named;
    if (auto icon = defaultWindowIcon()) {
        GdkPixbuf* pixbuf = pixbufOf(*icon);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }

    // Ephemeral: the page keeps nothing on disk; its settings live in the native stores.
    context_ = webkit_web_context_new_ephemeral();
    registerPageScheme(context_, options_.assets);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    g_signal_connect(context_, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download,
                                    PlatformGtk* self) { self->onDownloadStarted(download); }),
                     this);
}

PlatformGtk::~PlatformGtk() {
    clearRegistries();
    if (context_ != nullptr) {
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }
    std::lock_guard lock(idleMutex_);
    if (idleSource_ != 0) {
        g_source_remove(std::exchange(idleSource_, 0));
    }
}

Result<void> PlatformGtk::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    return {};
}

std::optional<Image> PlatformGtk::defaultWindowIcon() {
    auto decoded = decodePng({kAppIconPng, kAppIconPngSize});
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded.value());
}

std::optional<std::filesystem::path> PlatformGtk::downloadsDir() {
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return std::filesystem::path(folder);
}

Result<std::optional<std::string>> PlatformGtk::chooseFolder(const std::string& title) {
    // Modal over the dashboard, where the settings are; it runs its own loop until answered.
    GtkWindow* parent = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it != nullptr; it = it->next) {
        if (gtk_window_is_active(GTK_WINDOW(it->data))) {
            parent = GTK_WINDOW(it->data);
        }
    }
    g_list_free(toplevels);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Add", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(dialog), TRUE); // ~/.claude and the like
    std::optional<std::string> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::string(path);
            g_free(path);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

Result<std::unique_ptr<Window>> PlatformGtk::makeWindow(const WindowConfig& config) {
    return std::unique_ptr<Window>(std::make_unique<WindowGtk>(*this, config));
}

WindowGtk* PlatformGtk::windowOf(WebKitWebView* view) {
    for (Window* window : windows()) {
        auto* gtkWindow = static_cast<WindowGtk*>(window);
        if (gtkWindow->gtkWebview().view() == view) {
            return gtkWindow;
        }
    }
    return nullptr;
}

void PlatformGtk::closed(WindowGtk& window) {
    retireWindow(window);
}

void PlatformGtk::closeWindow(Window& window) {
    static_cast<WindowGtk&>(window).destroy();
}

Result<std::shared_ptr<NativePanel>> PlatformGtk::makePanel(Window& window) {
    auto& gtkWindow = static_cast<WindowGtk&>(window);
    auto panel = std::make_shared<PanelGtk>(gtkWindow);
    gtkWindow.panel_ = panel.get();
    return std::shared_ptr<NativePanel>(std::move(panel));
}

std::optional<Rect> PlatformGtk::workAreaAt(const Rect& itemRect) {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return std::nullopt;
    }
    // The item is in physical pixels; each monitor scales its own.
    const double x = itemRect.x + itemRect.width / 2;
    const double y = itemRect.y + itemRect.height / 2;
    GdkMonitor* nearest = nullptr;
    double nearestDistance = 0;
    for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        const double scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const double dx = std::max({area.x * scale - x, 0.0, x - (area.x + area.width) * scale});
        const double dy = std::max({area.y * scale - y, 0.0, y - (area.y + area.height) * scale});
        const double distance = dx * dx + dy * dy;
        if (nearest == nullptr || distance < nearestDistance) {
            nearest = monitor;
            nearestDistance = distance;
        }
    }
    if (nearest == nullptr) {
        return std::nullopt;
    }
    const double scale = std::max(1, gdk_monitor_get_scale_factor(nearest));
    GdkRectangle work{};
    gdk_monitor_get_workarea(nearest, &work);
    return Rect{work.x * scale, work.y * scale, work.width * scale, work.height * scale};
}

Result<std::unique_ptr<StatusItem>> PlatformGtk::makeStatusItem(StatusItemConfig config) {
    std::unique_ptr<StatusItemGtk> item = makeTrayItem(std::move(config), options_.tray);
    if (!item) {
        return Error{"the tray item could not be created"};
    }
    return std::unique_ptr<StatusItem>(std::move(item));
}

void PlatformGtk::wakeMainThread() {
    // One idle source drains the whole queue, so the work runs strictly in posting order.
    std::lock_guard lock(idleMutex_);
    idleSource_ = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<PlatformGtk*>(data);
            {
                std::lock_guard lock(self->idleMutex_);
                self->idleSource_ = 0;
            }
            self->runDispatched();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void PlatformGtk::focusLeft() {
    if (std::exchange(deactivationCheckQueued_, true)) {
        return;
    }
    // The window that takes the focus hears so after this focus loss: look once the
    // pending events have run.
    dispatch([this] {
        deactivationCheckQueued_ = false;
        const std::vector<Window*> all = windows();
        for (Window* any : all) {
            GtkWidget* widget = static_cast<WindowGtk*>(any)->widget();
            if (widget != nullptr && gtk_window_is_active(GTK_WINDOW(widget))) {
                return; // still the active application
            }
        }
        for (Window* any : all) {
            PanelGtk* panel = static_cast<WindowGtk*>(any)->panel();
            if (panel != nullptr && panel->traits().hidesOnDeactivate) {
                if (auto visible = panel->isVisible(); visible && visible.value()) {
                    (void)panel->hide();
                }
            }
        }
    });
}

Result<void> PlatformGtk::notify(const Notification& notification) {
    if (!notifier_) {
        notifier_ = std::make_unique<NotifierGtk>();
    }
    return notifier_->notify(notification);
}

int PlatformGtk::run() {
    if (!quitRequested_) {
        running_ = true;
        gtk_main();
        running_ = false;
    }
    quitRequested_ = false;
    return exitCode_;
}

void PlatformGtk::quit(int exitCode) {
    exitCode_ = exitCode;
    quitRequested_ = true;
    if (!isMainThread()) {
        dispatch([this] {
            if (running_) {
                gtk_main_quit();
            }
        });
        return;
    }
    if (running_) {
        gtk_main_quit();
    }
}

bool PlatformGtk::iterateUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            g_usleep(2000);
        }
    }
    return true;
}

void PlatformGtk::onDownloadStarted(WebKitDownload* download) {
    WindowGtk* owner = windowOf(webkit_download_get_web_view(download));
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* started, const gchar* suggested,
                                    PlatformGtk* self) -> gboolean {
                         WindowGtk* window = self->windowOf(webkit_download_get_web_view(started));
                         if (window == nullptr) {
                             webkit_download_cancel(started);
                             return TRUE;
                         }
                         window->gtkWebview().decideDownload(started,
                                                             suggested != nullptr ? suggested : "");
                         return TRUE;
                     }),
                     this);
    g_signal_connect(
        download, "failed", G_CALLBACK(+[](WebKitDownload* failed, GError* error, gpointer) {
            if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                 WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                const char* destination = webkit_download_get_destination(failed);
                g_warning("zelk: the download to %s failed: %s",
                          destination != nullptr ? destination : "(none)", error->message);
            }
        }),
        nullptr);
    if (owner == nullptr) {
        webkit_download_cancel(download);
    }
}

Image tintTemplate(const Image& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    Image tinted = image;
    for (std::size_t pixel = 0; pixel + 3 < tinted.rgba.size(); pixel += 4) {
        tinted.rgba[pixel] = red;
        tinted.rgba[pixel + 1] = green;
        tinted.rgba[pixel + 2] = blue;
    }
    return tinted;
}

} // namespace zelk::platform::gtk
