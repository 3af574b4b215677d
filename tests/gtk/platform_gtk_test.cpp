// The gtk backend: address checks and icon tinting anywhere; windows, the bridge transport,
// downloads, close prevention and the emulated panel on a real X display (run through
// with_xvfb.sh; skipped without a display).

#include "objects_gtk.hpp"
#include "page_scheme_gtk.hpp"
#include "tray_host_gtk.hpp"
#include "zelk/platform/gtk/platform_gtk.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sstream>
#include <thread>

namespace zelk::platform::gtk {
namespace {

using namespace std::chrono_literals;

TEST(PageOrigin, PathsOfAddresses) {
    // The host must be exactly "app": "app.evil" and "apple" share its first letters and are
    // refused, as is the same host with a port. Query and fragment are cut off, and an address
    // without any path means "/".
    const struct {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"zelk://app", "/"},
        {"zelk://app/", "/"},
        {"zelk://app/?view=dashboard", "/"},
        {"zelk://app/app.js", "/app.js"},
        {"zelk://app/styles.css#top", "/styles.css"},
        {"zelk://app?x=1", "/"},
        {"zelk://app.evil/", std::nullopt},
        {"zelk://app:8080/", std::nullopt},
        {"zelk://apple/", std::nullopt},
        {"zelk://other/", std::nullopt},
        {"https://app/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pagePath(c.uri), c.path) << c.uri;
    }
}

TEST(PageOrigin, NavigationStaysOnThePage) {
    // A blob address is judged by the origin inside it, so one made by the page may be opened and
    // one from another site may not. Other schemes are refused, even those that need no network.
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"zelk://app/?view=dashboard", true},
        {"blob:zelk://app/0b7c4e1a-0000-4000-8000-000000000000", true},
        {"blob:https://example.com/0b7c", false},
        {"https://cursor.com/settings", false},
        {"data:text/html,<script>1</script>", false},
        {"file:///home/user/.ssh/id_ed25519", false},
        {"about:blank", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(navigationAllowed(c.uri), c.allowed) << c.uri;
    }
}

// A missing leading slash is added, so "index.html" and "/index.html" name the same page, and an
// empty address means the root.
TEST(PageOrigin, RelativeAddressesJoinTheOrigin) {
    EXPECT_EQ(pageUri("/"), "zelk://app/");
    EXPECT_EQ(pageUri("/?view=dashboard"), "zelk://app/?view=dashboard");
    EXPECT_EQ(pageUri("index.html"), "zelk://app/index.html");
    EXPECT_EQ(pageUri(""), "zelk://app/");
}

TEST(TrayIcon, TemplateTintKeepsAlpha) {
    // Two black pixels in RGBA order with alpha 255 and 40. Only the three colour bytes of each
    // may change, or the icon's soft edges would be lost.
    Image image{2, 1, {0, 0, 0, 255, 0, 0, 0, 40}};
    Image tinted = tintTemplate(image, 250, 251, 252);
    EXPECT_EQ(tinted.rgba, (std::vector<std::uint8_t>{250, 251, 252, 255, 250, 251, 252, 40}));
    EXPECT_EQ(tinted.width, 2u);
}

TEST(TrayIcon, ExplicitKindsAreKept) {
    // The null pointer stands for a missing bus. A kind that was asked for is kept even then, and
    // only Auto has to choose.
    EXPECT_EQ(resolveTrayKind(TrayKind::StatusIcon, nullptr), TrayKind::StatusIcon);
    EXPECT_EQ(resolveTrayKind(TrayKind::AppIndicator, nullptr), TrayKind::AppIndicator);
    EXPECT_EQ(resolveTrayKind(TrayKind::Auto, nullptr), TrayKind::StatusIcon) << "no bus";
}

// ---- on a display ----

// A page that answers every message by posting "got:<message>" back, posts one request at
// load, and can start a download of a page-made file.
constexpr std::string_view kTestPage = R"(<!doctype html><html><body><script>
window.__zelk = { receive(message) {
  window.webkit.messageHandlers.zelk.postMessage('got:' + message);
} };
window.startDownload = () => {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(['date,cost\n2025-01-02,1.5000\n'], {type: 'text/csv'}));
  link.download = 'zelk-usage.csv';
  document.body.appendChild(link);
  link.click();
};
window.webkit.messageHandlers.zelk.postMessage(JSON.stringify({id: 1, cmd: 'hello', args: {}}));
if (location.search.includes('download')) window.startDownload();
</script></body></html>)";

// The traits of a menu-bar pop-up (the shell's popover).
constexpr PanelTraits kPopupTraits{.nonactivating = true,
                                   .borderless = true,
                                   .floating = true,
                                   .joinsAllSpaces = true,
                                   .skipsWindowCycle = true,
                                   .overFullScreen = true};

// Refers to the static page text above, which outlives every window.
const page::PageAsset kTestAsset{"/index.html", "text/html; charset=utf-8", kTestPage};

// A page laid out like the real bundle: its script and stylesheet are separate files on the
// page's origin, typed as the embedding types them and served "nosniff".
const page::PageAsset kBundleAssets[] = {
    {"/bundle.html", "text/html; charset=utf-8",
     R"(<!doctype html><html><head><link rel="stylesheet" href="/bundle.css">
<script defer src="/bundle.js"></script></head><body><div id="probe"></div></body></html>)"},
    {"/bundle.js", "text/javascript; charset=utf-8",
     R"(window.addEventListener('load', () => window.webkit.messageHandlers.zelk.postMessage(
  'script ran, probe ' + getComputedStyle(document.getElementById('probe')).width));)"},
    {"/bundle.css", "text/css; charset=utf-8", "#probe { width: 37px; }"},
};

// Gives each display test its own platform, with pages served from memory and window events
// recorded as text. The platform works through its main loop, so tests start something and then
// run the loop until the effect shows.
class GtkDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        GtkOptions options;
        // The paths are compared without a query, so "/bundle.html?view=dashboard" has to arrive
        // here as "/bundle.html". The returned pointers refer to static objects, and null means
        // there is no such page.
        options.assets = [](std::string_view path) -> const page::PageAsset* {
            if (path == "/" || path == "/index.html") {
                return &kTestAsset;
            }
            for (const auto& asset : kBundleAssets) {
                if (asset.path == path) {
                    return &asset;
                }
            }
            return nullptr;
        };
        // Named outright so that the tests do not depend on what Auto would find on the machine's
        // bus.
        options.tray = TrayKind::StatusIcon;
        platform_ = PlatformGtk::create(std::move(options));
        // Skipping in SetUp keeps the test body from running, so the tests may use platform_
        // without checking it.
        if (!platform_) {
            GTEST_SKIP() << "no display (run through tests/gtk/with_xvfb.sh)";
        }
        platform_->setWindowEventHandler([this](WindowEvent& event) {
            // Records label and event number, such as "dashboard:0" for a close request,
            // "dashboard:1" for focus gained and "popover:2" for focus lost. Changing the order of
            // the enumeration would break these strings.
            events_.push_back(event.label() + ":" + std::to_string(static_cast<int>(event.kind())));
            if (event.kind() == WindowEventKind::CloseRequested && preventClose_) {
                event.preventClose();
            }
        });
    }

    WindowConfig config(const std::string& label, const std::string& url = "/") {
        // The size set below is what the panel test later expects to measure. Tests that need
        // other traits change the returned copy before creating the window.
        WindowConfig config;
        config.label = label;
        config.url = url;
        config.title = "Test " + label;
        config.width = 300;
        config.height = 200;
        return config;
    }

    // Runs the main loop while it waits. Merely sleeping would keep the awaited event from being
    // handled. The result is false if the time runs out first.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        return platform_->iterateUntil(done, timeout);
    }

    bool has(const std::string& event) const {
        return std::find(events_.begin(), events_.end(), event) != events_.end();
    }

    std::unique_ptr<PlatformGtk> platform_;
    std::vector<std::string> events_;
    // Close requests are refused unless a test clears this first.
    bool preventClose_ = true;
};

TEST_F(GtkDisplay, PageMessagesAndAnswersTravelBothWaysInOrder) {
    auto created = platform_->createWindow(config("popover"));
    ASSERT_TRUE(created) << created.error().message;
    Window& window = *created.value();
    std::vector<std::string> received;
    window.webview().setMessageHandler([&](const std::string& text, Webview::Reply reply) {
        received.push_back(text);
        // The page's own request starts with a brace, its echoes with "got:". Answering only the
        // former keeps the two sides from replying to each other for ever.
        if (text.starts_with("{")) {
            // Texts that would break a script if spliced in, and a line separator.
            reply(R"({"id":1,"ok":true,"value":"it's \"</script>\" \u2028 done"})");
            // A reply counts once. Were this text delivered, the page would echo it as a fourth
            // message.
            reply("a second answer is dropped");
        }
    });
    // Delivered before the page has loaded: waits, then arrives first.
    ASSERT_TRUE(window.webview().deliver(R"({"event":"early","payload":{}})"));
    ASSERT_TRUE(waitFor([&] { return received.size() >= 3; }));
    // The wait above also ends with more than three messages, so the exact number is checked
    // before the elements are read.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], R"({"id":1,"cmd":"hello","args":{}})");
    EXPECT_EQ(received[1], R"(got:{"event":"early","payload":{}})");
    EXPECT_EQ(received[2], R"(got:{"id":1,"ok":true,"value":"it's \"</script>\" \u2028 done"})");
    // Nothing else arrives (the second answer was dropped).
    platform_->iterateUntil([] { return false; }, 300ms);
    EXPECT_EQ(received.size(), 3u);
    // The address is given relative to the page's origin, in the form the configuration used.
    EXPECT_EQ(window.webview().url(), "/");
}

TEST_F(GtkDisplay, PageScriptAndStylesheetLoadFromTheirOwnFiles) {
    auto created = platform_->createWindow(config("dashboard", "/bundle.html?view=dashboard"));
    ASSERT_TRUE(created) << created.error().message;
    std::vector<std::string> received;
    created.value()->webview().setMessageHandler(
        [&](const std::string& text, Webview::Reply) { received.push_back(text); });
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }))
        << "the page's script did not run from zelk://app/bundle.js";
    // The width of 37px is set only in bundle.css, so this one message shows that the script ran
    // and the stylesheet was applied. Had either been refused for its type, the message would be
    // missing or carry another width.
    EXPECT_EQ(received, std::vector<std::string>{"script ran, probe 37px"});
}

TEST_F(GtkDisplay, DownloadsGoWhereTheHandlerSaysOrNowhere) {
    // The process id keeps runs at the same time apart, and the folder is emptied first in case an
    // earlier run left files there.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zelk-gtk-download-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The query makes the page start its download while loading, so no click has to be simulated.
    auto dashboard = platform_->createWindow(config("dashboard", "/?download=1"));
    ASSERT_TRUE(dashboard);
    std::vector<std::string> suggested;
    // Answered later, from the main loop, as the shell answers after its worker looked.
    dashboard.value()->webview().setDownloadHandler(
        [&](const std::string& name, Webview::DownloadAnswer answer) {
            suggested.push_back(name);
            // The answer and the path are copied into the task, because it runs after this handler
            // has returned.
            platform_->dispatch([answer, path = folder / name] { answer(path); });
        });
    const auto saved = folder / "zelk-usage.csv";
    ASSERT_TRUE(waitFor([&] {
        std::error_code error;
        return std::filesystem::file_size(saved, error) == 28 && !error;
    })) << "no download saved in "
        << folder;
    EXPECT_EQ(suggested, std::vector<std::string>{"zelk-usage.csv"});
    std::ifstream in(saved);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "date,cost\n2025-01-02,1.5000\n");

    // A page without a download handler (the popover) saves nothing.
    auto popover = platform_->createWindow(config("popover", "/?download=1"));
    ASSERT_TRUE(popover);
    platform_->iterateUntil([] { return false; }, 1500ms);
    // Still one entry, the dashboard's file: the popover's download left nothing behind, not even
    // under another name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(folder);
}

TEST_F(GtkDisplay, ClosingIsReportedAndCanBePrevented) {
    auto created = platform_->createWindow(config("dashboard"));
    ASSERT_TRUE(created);
    Window* window = created.value();
    ASSERT_TRUE(window->show());
    // The window must be on screen first, since GTK ignores a close request for a window that is
    // not realised.
    ASSERT_TRUE(waitFor([&] { return window->isVisible().value(); }));

    auto* gtkWindow = static_cast<WindowGtk*>(window);
    // Asks for the close the way a title-bar button does, so the request passes through the event
    // handler. GTK delivers it from the main loop, hence the wait.
    gtk_window_close(GTK_WINDOW(gtkWindow->widget()));
    ASSERT_TRUE(waitFor([&] { return has("dashboard:0"); }));
    // The handler saw the request and prevented it, so the window must still be open and found
    // under its label.
    EXPECT_FALSE(gtkWindow->closed());
    EXPECT_EQ(platform_->window("dashboard"), window);

    preventClose_ = false;
    // Cleared so that the event of the refused close cannot satisfy the check below.
    events_.clear();
    gtk_window_close(GTK_WINDOW(gtkWindow->widget()));
    ASSERT_TRUE(waitFor([&] { return gtkWindow->closed(); }));
    EXPECT_TRUE(has("dashboard:0"));
    // The label is free again, although the pointer held here stays usable and its methods return
    // an error instead of acting.
    EXPECT_EQ(platform_->window("dashboard"), nullptr);
    // The object lives on and says what happened.
    auto shown = window->show();
    ASSERT_FALSE(shown);
    EXPECT_NE(shown.error().message.find("\"dashboard\" was closed"), std::string::npos);
}

TEST_F(GtkDisplay, PanelReportsFocusLossThroughItsDelegateOnly) {
    auto popoverConfig = config("popover");
    // Set up like the real popover: no frame, see-through and of fixed size.
    popoverConfig.decorations = false;
    popoverConfig.transparent = true;
    popoverConfig.resizable = false;
    auto popover = platform_->createWindow(popoverConfig);
    auto dashboard = platform_->createWindow(config("dashboard"));
    ASSERT_TRUE(popover && dashboard);

    auto converted = platform_->convertToPanel(*popover.value());
    ASSERT_TRUE(converted) << converted.error().message;
    std::shared_ptr<NativePanel> panel = converted.value();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->canBecomeKeyWindow());
    EXPECT_FALSE(panel->canBecomeMainWindow());
    EXPECT_FALSE(platform_->convertToPanel(*popover.value())); // once only

    int resigned = 0;
    auto handler = std::make_shared<PanelEventHandler>();
    // Hides the panel from within its own focus callback, as a pop-up does when the user clicks
    // elsewhere. The counter would rise above 1 if that hide reported another loss of focus.
    handler->set(PanelEventHandler::Slot::DidResignKey, [&] {
        ++resigned;
        (void)panel->hide();
    });
    panel->setEventHandler(handler);
    ASSERT_TRUE(panel->fitContent());
    ASSERT_TRUE(panel->applyTraits(kPopupTraits));

    // The fixed popover keeps its configured size; positions are honoured.
    ASSERT_TRUE(popover.value()->setOuterPosition({100, 60}));
    ASSERT_TRUE(panel->showAndMakeKey());
    auto* popoverWidget = GTK_WINDOW(static_cast<WindowGtk*>(popover.value())->widget());
    // Keyboard focus is granted by the window manager some time after the call, so it has to be
    // awaited before anything can take it away.
    ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(popoverWidget) != FALSE; }));
    EXPECT_TRUE(panel->isVisible().value());
    auto size = popover.value()->outerSize();
    ASSERT_TRUE(size);
    // The configured 300 by 200 holds even though fitContent ran before.
    EXPECT_EQ(size->width, 300u);
    EXPECT_EQ(size->height, 200u);
    // The move is carried out by the window manager, so the position is polled until it matches.
    ASSERT_TRUE(waitFor([&] {
        auto position = popover.value()->outerPosition();
        return position && position->x == 100 && position->y == 60;
    }));

    // Another window takes the keyboard: the delegate hears it, the window handler does not.
    events_.clear();
    ASSERT_TRUE(dashboard.value()->show());
    ASSERT_TRUE(waitFor([&] { return resigned == 1; }));
    EXPECT_FALSE(panel->isVisible().value());
    ASSERT_TRUE(waitFor([&] { return has("dashboard:1"); })); // Focused
    // Checked after the dashboard's event has arrived, so the panel's loss of focus has already
    // been handled and would have been recorded by now.
    EXPECT_FALSE(has("popover:2"));                           // no FocusLost

    // The program's own hide of the key panel reports nothing.
    ASSERT_TRUE(panel->showAndMakeKey());
    ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(popoverWidget) != FALSE; }));
    // Taken once the panel is active again, so the comparison covers the hide alone.
    const int before = resigned;
    ASSERT_TRUE(panel->hide());
    platform_->iterateUntil([] { return false; }, 300ms);
    EXPECT_EQ(resigned, before);
}

TEST_F(GtkDisplay, PanelTraitsBecomeWindowHints) {
    auto created = platform_->createWindow(config("popover"));
    ASSERT_TRUE(created);
    auto* window = static_cast<WindowGtk*>(created.value());
    GtkWindow* widget = GTK_WINDOW(window->widget());
    auto panel = platform_->convertToPanel(*window);
    ASSERT_TRUE(panel && panel.value());
    // The window starts with decorations, so the change after applyTraits is the panel's doing.
    ASSERT_TRUE(gtk_window_get_decorated(widget));

    ASSERT_TRUE(panel.value()->applyTraits(kPopupTraits));
    EXPECT_FALSE(gtk_window_get_decorated(widget));
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(widget));
    EXPECT_TRUE(gtk_window_get_skip_pager_hint(widget));
    EXPECT_EQ(gtk_window_get_type_hint(widget), GDK_WINDOW_TYPE_HINT_UTILITY);

    // Empty traits take back what the earlier ones set. Applying traits thus sets the whole state
    // and does not add to it.
    ASSERT_TRUE(panel.value()->applyTraits({}));
    EXPECT_TRUE(gtk_window_get_decorated(widget));
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(widget));
    EXPECT_FALSE(gtk_window_get_skip_pager_hint(widget));
}

// Another application taking the keyboard, as far as the platform can tell: a window that
// is none of its own.
class ForeignWindow {
public:
    // Built with GTK directly, so the platform does not know it, though it lives in the same
    // process. That is enough for focus to count as having left Zelk.
    ForeignWindow() : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
        gtk_window_set_default_size(GTK_WINDOW(window_), 120, 80);
    }
    // GTK keeps its own reference to a top-level window, so it stays until it is destroyed
    // explicitly.
    ~ForeignWindow() { gtk_widget_destroy(window_); }
    // The window is shown before it is presented. The time is passed along because window managers
    // may deny focus to a request that looks older than the user's last action.
    void takeFocus() {
        gtk_widget_show(window_);
        gtk_window_present_with_time(GTK_WINDOW(window_), focusTime(window_));
    }
    bool active() const { return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE; }

private:
    GtkWidget* window_;
};

TEST_F(GtkDisplay, APanelHidesOnDeactivateOnlyWhenFocusLeavesEveryZelkWindow) {
    auto popover = platform_->createWindow(config("popover"));
    auto dashboard = platform_->createWindow(config("dashboard"));
    ASSERT_TRUE(popover && dashboard);
    std::shared_ptr<NativePanel> panel = platform_->convertToPanel(*popover.value()).value();
    // A copy with one more trait, so that the last part of the test can go back to the plain set
    // and differ in that alone.
    PanelTraits traits = kPopupTraits;
    traits.hidesOnDeactivate = true;
    ASSERT_TRUE(panel->applyTraits(traits));
    auto* popoverWidget = GTK_WINDOW(static_cast<WindowGtk*>(popover.value())->widget());
    auto* dashboardWidget = GTK_WINDOW(static_cast<WindowGtk*>(dashboard.value())->widget());

    // Zelk's own dashboard takes the keyboard: Zelk stays active, the panel stays.
    ASSERT_TRUE(panel->showAndMakeKey());
    ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(popoverWidget) != FALSE; }));
    ASSERT_TRUE(dashboard.value()->show());
    ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(dashboardWidget) != FALSE; }));
    // Gives a wrong hide time to happen, since the visible panel alone proves nothing right after
    // the change of focus.
    platform_->iterateUntil([] { return false; }, 300ms);
    EXPECT_TRUE(panel->isVisible().value());

    // Another application takes it: the panel hides.
    ForeignWindow other;
    other.takeFocus();
    ASSERT_TRUE(waitFor([&] { return other.active(); }));
    // Awaited separately: the other window being active does not mean that the panel has already
    // reacted.
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible().value(); }));

    // Without the trait the panel stays where it is.
    ASSERT_TRUE(panel->applyTraits(kPopupTraits));
    // The panel was hidden above and must be shown and focused again, or the second change of
    // focus would not start from it.
    ASSERT_TRUE(panel->showAndMakeKey());
    ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(popoverWidget) != FALSE; }));
    other.takeFocus();
    ASSERT_TRUE(waitFor([&] { return other.active(); }));
    platform_->iterateUntil([] { return false; }, 300ms);
    EXPECT_TRUE(panel->isVisible().value());
}

TEST_F(GtkDisplay, DispatchedWorkRunsOnTheMainThreadInOrder) {
    std::vector<int> order;
    std::vector<bool> onMain;
    std::thread poster([&] {
        EXPECT_FALSE(platform_->isMainThread());
        for (int i = 0; i < 100; ++i) {
            // Only i is copied, since it changes with the loop. The vectors are captured by
            // reference and outlive the tasks, which run in the wait below.
            platform_->dispatch([&, i] {
                order.push_back(i);
                onMain.push_back(platform_->isMainThread());
            });
        }
    });
    // The loop is not running here, so dispatch must return without waiting for its task, or this
    // join would never end. Afterwards all 100 tasks have been posted, and the vectors need no
    // lock because the tasks run on the main thread alone.
    poster.join();
    ASSERT_TRUE(waitFor([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_TRUE(onMain[i]);
    }
}

TEST_F(GtkDisplay, QuitEndsTheLoopWithItsCode) {
    // Posted beforehand because run() does not return until something quits the loop. The task is
    // thus carried out inside the loop, and the code 3 comes back as its result.
    platform_->dispatch([this] { platform_->quit(3); });
    EXPECT_EQ(platform_->run(), 3);
}

} // namespace
} // namespace zelk::platform::gtk
