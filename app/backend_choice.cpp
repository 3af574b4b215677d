#include "backend_choice.hpp"

#include "shell/dashboard.hpp"

#ifdef ZELK_HAVE_GTK
#include "shell/platform/gtk/platform_gtk.hpp"
#endif
#ifdef ZELK_HAVE_APPKIT
#include "shell/platform/appkit/platform_appkit.hpp"
#endif

namespace zelk::app {

core::Result<Backend> chooseBackend(const platform::web::WebOptions& webOptions, bool preferWeb) {
#ifdef ZELK_HAVE_APPKIT
    if (!preferWeb) {
        if (auto appkit = platform::appkit::AppKitPlatform::create()) {
            Backend backend;
            backend.platform = std::move(*appkit);
            backend.name = "appkit";
            return backend;
        }
    }
#endif
#ifdef ZELK_HAVE_GTK
    if (!preferWeb) {
        if (auto gtk = platform::gtk::PlatformGtk::create()) {
            Backend backend;
            auto* desktop = gtk.get();
            backend.platform = std::move(gtk);
            backend.name = "gtk";
            backend.attachShell = [desktop](shell::Shell& shell) {
                desktop->setTrayMenuActions(
                    {.openDashboard = [&shell] { shell::showDashboard(shell.context()); },
                     .quit = [desktop] { desktop->quit(0); }});
            };
            return backend;
        }
    }
#else
    (void)preferWeb;
#endif
    auto web = std::make_unique<platform::web::WebPlatform>(webOptions);
    if (auto started = web->start(); !started) {
        return core::Error{"cannot start the web backend: " + started.error().message};
    }
    Backend backend;
    backend.platform = std::move(web);
    backend.name = "web";
    return backend;
}

} // namespace zelk::app
