#include "backend_choice.hpp"

#ifdef ZELK_HAVE_APPKIT
#include "zelk/platform/appkit/platform_appkit.hpp"
#endif
#ifdef ZELK_HAVE_GTK
#include "zelk/platform/gtk/platform_gtk.hpp"
#endif
#ifdef ZELK_HAVE_WEB
#include "zelk/platform/web/web_platform.hpp"
#endif

namespace zelk::app {

core::Result<Backend> chooseBackend(const BackendOptions& options) {
#ifdef ZELK_HAVE_APPKIT
    if (!options.preferWeb) {
        if (auto appkit = platform::appkit::AppKitPlatform::create()) {
            return Backend{std::move(*appkit), "appkit"};
        }
    }
#endif
#ifdef ZELK_HAVE_GTK
    if (!options.preferWeb) {
        if (auto gtk = platform::gtk::PlatformGtk::create()) {
            return Backend{std::move(gtk), "gtk"};
        }
    }
#endif
#ifdef ZELK_HAVE_WEB
    platform::web::WebOptions web;
    web.port = options.port;
    web.out = options.out;
    auto server = std::make_unique<platform::web::WebPlatform>(web);
    if (auto started = server->start(); !started) {
        return core::Error{"cannot start the web backend: " + started.error().message,
                           started.error().kind};
    }
    return Backend{std::move(server), "web"};
#else
    return core::Error{options.preferWeb
                           ? "this zelk was built without the web backend"
                           : "no desktop to run on, and this zelk was built without the web "
                             "backend"};
#endif
}

} // namespace zelk::app
