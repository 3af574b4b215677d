#include "shell/platform/gtk/platform_gtk.hpp"

#include "shell/platform/gtk/tray_host_gtk.hpp"
#include "shell/png_image.hpp"

#include <algorithm>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zelk::shell {
extern const std::uint8_t kAppIconPng[];
extern const std::size_t kAppIconPngSize;
} // namespace zelk::shell

namespace zelk::platform::gtk {

namespace {

GdkPixbuf* pixbufOf(const Image& image) {
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

} // namespace

std::unique_ptr<PlatformGtk> PlatformGtk::create(GtkOptions options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return std::unique_ptr<PlatformGtk>(new PlatformGtk(std::move(options)));
}

PlatformGtk::PlatformGtk(GtkOptions options)
    : options_(std::move(options)), mainThread_(std::this_thread::get_id()) {
    if (!options_.assets) {
        options_.assets = [](std::string_view path) { return shell::findPageAsset(path); };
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
    statusItems_.clear();
    panels_.clear();
    windows_.clear();
    closedWindows_.clear();
    if (context_ != nullptr) {
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }
    std::lock_guard lock(queueMutex_);
    if (idleScheduled_ && idleSource_ != 0) {
        g_source_remove(idleSource_);
    }
    queue_.clear();
}

Result<void> PlatformGtk::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    return {};
}

std::optional<Image> PlatformGtk::defaultWindowIcon() {
    auto decoded = shell::decodePng({shell::kAppIconPng, shell::kAppIconPngSize});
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

SteadyTime PlatformGtk::now() {
    return std::chrono::steady_clock::now();
}

Result<Window*> PlatformGtk::createWindow(const WindowConfig& config) {
    if (window(config.label) != nullptr) {
        return Error{"a window labelled \"" + config.label + "\" already exists"};
    }
    windows_.push_back(std::make_unique<WindowGtk>(*this, config));
    return windows_.back().get();
}

Window* PlatformGtk::window(std::string_view label) {
    for (auto& window : windows_) {
        if (window->label() == label) {
            return window.get();
        }
    }
    return nullptr;
}

std::vector<Window*> PlatformGtk::windows() {
    std::vector<Window*> all;
    for (auto& window : windows_) {
        all.push_back(window.get());
    }
    return all;
}

WindowGtk* PlatformGtk::windowOf(WebKitWebView* view) {
    for (auto& window : windows_) {
        if (window->gtkWebview().view() == view) {
            return window.get();
        }
    }
    return nullptr;
}

void PlatformGtk::closed(WindowGtk& window) {
    panels_.erase(window.label());
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [&](const auto& owned) { return owned.get() == &window; });
    if (found != windows_.end()) {
        closedWindows_.push_back(std::move(*found));
        windows_.erase(found);
    }
}

void PlatformGtk::setWindowEventHandler(WindowEventHandler handler) {
    windowEventHandler_ = std::move(handler);
}

Result<std::shared_ptr<NativePanel>> PlatformGtk::convertToPanel(Window& window) {
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [&](const auto& owned) { return owned.get() == &window; });
    if (found == windows_.end()) {
        return Error{"Failed to get NSWindow: \"" + window.label() +
                     "\" is not a window of this desktop"};
    }
    WindowGtk& gtkWindow = **found;
    if (gtkWindow.panel_ != nullptr) {
        return Error{"Failed to get NSWindow: \"" + window.label() + "\" is a panel already"};
    }
    if (gtkWindow.closed()) {
        return Error{"Failed to get NSWindow: \"" + window.label() + "\" was closed"};
    }
    auto panel = std::make_shared<PanelGtk>(gtkWindow);
    gtkWindow.panel_ = panel.get();
    panels_[window.label()] = panel;
    return std::shared_ptr<NativePanel>(panel);
}

Result<StatusItem*> PlatformGtk::createStatusItem(StatusItemConfig config) {
    if (statusItem(config.id) != nullptr) {
        return Error{"a status item \"" + config.id + "\" already exists"};
    }
    TrayKind kind = resolveTrayKind(options_.tray);
    if (kind == TrayKind::AppIndicator && !appIndicatorBuilt()) {
        kind = TrayKind::StatusIcon;
    }
    std::unique_ptr<StatusItemGtk> item = kind == TrayKind::AppIndicator
                                              ? makeAppIndicator(*this, std::move(config))
                                              : makeStatusIcon(*this, std::move(config));
    if (!item) {
        return Error{"the tray item could not be created"};
    }
    statusItems_.push_back(std::move(item));
    return statusItems_.back().get();
}

StatusItem* PlatformGtk::statusItem(std::string_view id) {
    for (auto& item : statusItems_) {
        if (item->id() == id) {
            return item.get();
        }
    }
    return nullptr;
}

void PlatformGtk::setTrayMenuActions(TrayMenuActions actions) {
    menuActions_ = std::move(actions);
}

bool PlatformGtk::isMainThread() {
    return std::this_thread::get_id() == mainThread_;
}

void PlatformGtk::dispatch(std::function<void()> work) {
    bool schedule = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(std::move(work));
        schedule = !std::exchange(idleScheduled_, true);
    }
    if (schedule) {
        // One source drains the queue, so the work runs strictly in posting order.
        const guint source = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                static_cast<PlatformGtk*>(data)->runQueued();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        std::lock_guard lock(queueMutex_);
        if (idleScheduled_) {
            idleSource_ = source;
        }
    }
}

void PlatformGtk::runQueued() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queueMutex_);
        batch.swap(queue_);
        idleScheduled_ = false;
        idleSource_ = 0;
    }
    for (auto& work : batch) {
        work();
    }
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
                         (void)window->gtkWebview().decideDownload(
                             started, suggested != nullptr ? suggested : "");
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
