#include "desktop.hpp"

#include "backend_choice.hpp"
#include "credential_choice.hpp"
#include "database_usage.hpp"
#include "log_folders.hpp"
#include "prices.hpp"
#include "program_paths.hpp"
#include "zelk/core/cursor_client.hpp"
#include "zelk/core/endpoints.hpp"
#include "zelk/core/file_scope.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/core/tools.hpp"
#include "zelk/core/utf8.hpp"
#include "zelk/engine/event_bus.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/engine/refresh_engine.hpp"
#include "zelk/engine/scan_state_file.hpp"
#include "zelk/engine/settings.hpp"
#include "zelk/facilities/free_memory.hpp"
#include "zelk/facilities/http_client.hpp"
#include "zelk/facilities/local_zone.hpp"
#include "zelk/facilities/parallel_for.hpp"
#include "zelk/facilities/posix_file_access.hpp"
#include "zelk/facilities/single_instance.hpp"
#include "zelk/shell/alert_notifications.hpp"
#include "zelk/shell/bootstrap.hpp"
#include "zelk/shell/bridge.hpp"
#include "zelk/shell/bridge_host.hpp"
#include "zelk/shell/login_item.hpp"
#include "zelk/shell/native_commands.hpp"
#include "zelk/shell/second_launch.hpp"
#include "zelk/shell/tray_status.hpp"
#include "zelk/shell/url_opener.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace zelk::app {

namespace {

constexpr const char* kUsage = "usage: zelk [--port N] [--web]\n";

// Cold scans read and parse on two threads; the machine keeps the rest.
constexpr unsigned kScanThreads = 2;

struct DesktopOptions {
    int port = 0;
    bool preferWeb = false;
};

core::Result<DesktopOptions> parseOptions(const std::vector<std::string_view>& args) {
    DesktopOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--web") {
            options.preferWeb = true;
        } else if (args[i] == "--port") {
            if (i + 1 == args.size()) {
                return core::Error{"--port needs a number"};
            }
            const std::string_view text = args[++i];
            int port = 0;
            auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (failed != std::errc() || end != text.data() + text.size() || port < 1 ||
                port > 65535) {
                return core::Error{"--port needs a number from 1 to 65535, not \"" +
                                   std::string(text) + "\""};
            }
            options.port = port;
        } else {
            return core::Error{"unknown argument \"" + std::string(args[i]) + "\""};
        }
    }
    return options;
}

double nowMs() {
    using namespace std::chrono;
    return static_cast<double>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Turns SIGINT and SIGTERM into an orderly quit of the event loop. Libraries start threads
// of their own before main, so the signal may land on any thread: the handler only writes a
// byte into a pipe, and one thread reads it and does the work.
class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void()> onSignal) {
        // pipe2 is not in macOS's C library; nothing execs before the flags are set.
        if (pipe(fds_) != 0) {
            return;
        }
        for (const int fd : fds_) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        writeFd_ = fds_[1];
        struct sigaction action {};
        action.sa_handler = [](int) {
            const char signalled = 1;
            (void)!write(writeFd_, &signalled, 1);
        };
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &previousInt_);
        sigaction(SIGTERM, &action, &previousTerm_);
        thread_ = std::thread([this, onSignal = std::move(onSignal)] {
            char byte = 0;
            while (read(fds_[0], &byte, 1) == 1 && byte == 1) {
                onSignal();
            }
        });
    }

    ~SignalWatcher() {
        if (!thread_.joinable()) {
            return;
        }
        sigaction(SIGINT, &previousInt_, nullptr);
        sigaction(SIGTERM, &previousTerm_, nullptr);
        const char done = 0;
        (void)!write(fds_[1], &done, 1);
        thread_.join();
        close(fds_[0]);
        close(fds_[1]);
    }

    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    static inline std::atomic<int> writeFd_ = -1;
    int fds_[2] = {-1, -1};
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    std::thread thread_;
};

int fail(std::ostream& err, const std::string& message) {
    err << shell::fatalMessage(core::Error{message}) << '\n' << std::flush;
    return 1;
}

// How long a second launch waits for the running copy, which may be starting itself.
constexpr auto kRunningCopyPatience = std::chrono::seconds(10);
// How long the running copy waits for its main thread to show itself.
constexpr auto kShowPatience = std::chrono::seconds(5);

// A second launch: the running copy shows itself; this one says where it is and ends.
int handOverToRunningCopy(const std::filesystem::path& dataDir, std::ostream& out,
                          std::ostream& err) {
    auto copy = facilities::askRunningCopy(dataDir, kRunningCopyPatience);
    if (!copy) {
        err << "zelk: another Zelk holds " << (dataDir / facilities::kInstanceLockFile).string()
            << " but does not answer (" << copy.error().message << ")\n"
            << std::flush;
        return 1;
    }
    for (const std::string& line : copy->lines) {
        out << core::oneLine(line) << '\n';
    }
    out << std::flush;
    err << "zelk: Zelk is already running (process " << copy->pid << ", data in "
        << dataDir.string() << ")" << (copy->lines.empty() ? "; showing it" : "") << '\n'
        << std::flush;
    return 0;
}

} // namespace

int runDesktop(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err) {
    auto options = parseOptions(args);
    if (!options) {
        err << "zelk: " << options.error().message << '\n' << kUsage;
        return 2;
    }

    // Stores and the event bus: every change of "settings.json" reaches every page. Changes
    // of "cache.json" stay native: no page watches a cache key, and the scan cache it holds
    // grows to megabytes on years of logs, too much to push into both pages every minute.
    auto dataDir = engine::defaultDataDir();
    if (!dataDir) {
        return fail(err, "no data directory: " + dataDir.error().message);
    }

    // One Zelk per user: a second launch hands over to the running one. Without a usable
    // data folder there is no lock either; Zelk then runs unguarded rather than not at all.
    auto lock = facilities::InstanceLock::take(*dataDir);
    if (lock && !lock->has_value()) {
        return handOverToRunningCopy(*dataDir, out, err);
    }
    if (!lock) {
        err << "zelk: can't make sure only one Zelk runs: " << lock.error().message << '\n'
            << std::flush;
    } else {
        // Only the lock's holder saves here, so these are what a crash left behind.
        engine::removeLeftoverTemporaryFiles(*dataDir);
    }
    engine::EventBus bus;
    auto registry = std::make_unique<engine::StoreRegistry>(
        *dataDir, [&bus](const engine::StoreChange& change) {
            if (std::filesystem::path(change.path).filename() == engine::kCacheFile) {
                return;
            }
            bus.emit(engine::kStoreChanged, engine::toJson(change));
        });
    const engine::Stores stores = engine::openStores(*registry);
    if (!stores.settings || !stores.cache) {
        return fail(err, "cannot open the stores in " + dataDir->string());
    }
    const std::unique_ptr<engine::CredentialStore> credentials = chooseCredentialStore(err);

    auto backend =
        chooseBackend({.preferWeb = options->preferWeb, .port = options->port, .out = &out});
    if (!backend) {
        if (backend.error().kind == core::ErrorKind::AddressInUse) {
            err << "zelk: port " << options->port << " is in use\n" << std::flush;
            return 1;
        }
        return fail(err, backend.error().message);
    }
    platform::Platform& platform = *backend->platform;

    // Native facilities: the log trees only, the allow-listed origins only.
    facilities::PosixFileAccess posix;
    auto home = posix.homeDir();
    if (!home) {
        return fail(err, "no home directory: " + home.error().message);
    }
    LogFolderBoard logFolders(*home, stores.settings);
    const core::ParallelFor parallel = facilities::threadParallelFor(kScanThreads);
    posix.shareStatusReads(parallel);
    const facilities::HttpClient http;
    const auto prices = startPrices(*dataDir, stores.cache, http.fetchFunction(), nowMs);

    auto programPath = shell::currentProgramPath();
    if (!programPath) {
        return fail(err, "cannot determine the program path: " + programPath.error().message);
    }
    shell::LoginItemConfig loginConfig;
    loginConfig.mode = shell::defaultLoginItemMode();
    loginConfig.home = *home;
#if ZELK_APP_IN_PROCESS
    loginConfig.programPath = *programPath;
#else
    loginConfig.programPath = commandProgramFor(*programPath); // the command users know
#endif
    if (const char* xdgConfig = std::getenv("XDG_CONFIG_HOME")) {
        loginConfig.xdgConfigHome = xdgConfig;
    }
    const shell::LoginItem loginItem(loginConfig);

    shell::Shell shell(platform);

    shell::BridgeServices services;
    services.shell = &shell.context();
    services.stores = registry.get();
    services.readCookie = [&stores, &credentials] {
        return engine::readCursorCookie(*stores.settings, *credentials);
    };
    services.writeCookie = [&stores, &credentials](const std::string& value) {
        return engine::writeSetting(*stores.settings, *credentials, engine::kCursorCookieKey,
                                    core::Json(value));
    };
    services.writeSetting = [&stores, &credentials](const std::string& key,
                                                    const core::Json& value) {
        return engine::writeSetting(*stores.settings, *credentials, key, value);
    };
    services.bus = &bus;
    services.openUrl = [](const std::string& url) { return shell::openUrlInBrowser(url); };
    // The log roots at start, as the page names them; the settings list follows every pass.
    services.appConfig = {shell::platformOfBackend(backend->name), logFolders.searched(),
                          loginItem.refusal()};
    services.logFolders = [&logFolders] { return logFolders.toJson(); };
    services.addLogFolder = [&logFolders,
                             &stores](const std::string& tool,
                                      const std::string& path) -> core::Result<core::Json> {
        auto id = core::toolIdFromText(tool);
        if (!id) {
            return core::Error{"no tool \"" + tool + "\""};
        }
        auto added = engine::addLogFolder(*stores.settings, logFolders.home(), *id, path,
                                          [](const std::string& folder) {
                                              std::error_code error;
                                              return std::filesystem::is_directory(folder, error);
                                          });
        if (!added) {
            return added.error();
        }
        return core::Json(*added);
    };
    services.removeLogFolder = [&logFolders, &stores](const std::string& tool,
                                                      const std::string& path) {
        auto id = core::toolIdFromText(tool);
        if (!id) {
            return core::Result<void>(core::Error{"no tool \"" + tool + "\""});
        }
        return engine::removeLogFolder(*stores.settings, logFolders.home(), *id, path);
    };
    services.loginItemIsEnabled = [&loginItem] { return loginItem.isEnabled(); };
    services.loginItemEnable = [&loginItem] { return loginItem.enable(); };
    services.loginItemDisable = [&loginItem] { return loginItem.disable(); };
    shell::Bridge bridge(services);
    // The dashboard offers to quit while the status item has no tray.
    shell.trayStatus().setListener([&bus](bool shown) {
        bus.emit(shell::kTrayStatusEvent, core::Json{{"shown", shown}});
    });
    shell::BridgeHost host(platform, bridge, bus, shell.worker());

    engine::RefreshDependencies deps;
    deps.openCache = [&stores]() -> core::Result<std::shared_ptr<engine::JsonStore>> {
        return stores.cache;
    };
    deps.readCookie = [&stores, &credentials]() -> core::Result<std::string> {
        return engine::readCursorCookie(*stores.settings, *credentials);
    };
    deps.refreshPrices = [&prices](bool force) { prices->refresh(force); };
    deps.priceStatus = [&prices] { return prices->status(); };
    // The roots afresh every pass, and the file access confined to exactly those (made anew
    // only when they change).
    // The tools' databases, read beside the logs; their state kept in the data folder.
    auto databases = std::make_shared<DatabaseUsage>(
        *dataDir, [&err](const std::string& line) { err << line << std::endl; });
    deps.scanLogs =
        [&posix, &logFolders, &parallel, &stores, files = std::shared_ptr<core::FileAccess>(),
         filesRoots = std::vector<core::LogRoot>(), databases,
         hadRecords = false](core::ScanState& previous) mutable -> core::Result<core::ScanResult> {
        // The engine drops the live records to have every log priced anew: the databases too.
        const auto live = [](const auto& entry) { return !entry.second.retained(); };
        const bool afresh = hadRecords && std::none_of(previous.begin(), previous.end(), live);
        auto roots = logFolders.roots();
        if (!files || roots != filesRoots) {
            files = core::ScopedFileAccess::forLogRoots(posix, roots);
            filesRoots = roots;
        }
        const core::KeepGoneFiles gone{engine::readKeepDeletedLogs(*stores.settings),
                                       static_cast<std::int64_t>(nowMs())};
        auto scanned = core::scanWithRetention(*files, roots, std::move(previous), parallel, gone);
        if (scanned) {
            logFolders.record(scanned->roots);
            hadRecords = std::any_of(scanned->state.begin(), scanned->state.end(), live);
            if (auto home = posix.homeDir()) {
                scanned->othersChanged = databases->addTo(
                    *scanned, posix, *home, afresh, engine::readLeftOutTools(*stores.settings));
            }
        }
        return scanned;
    };
    // The records hold local dates: a state made under another zone is read afresh.
    deps.loadScanState = [dir = *dataDir, zone = facilities::localZoneId()] {
        return engine::readScanStateFile(dir, zone);
    };
    deps.saveScanState = [dir = *dataDir,
                          zone = facilities::localZoneId()](const core::ScanState& state) {
        return engine::writeScanStateFile(dir, state, zone);
    };
    deps.fetchCursor = [&http](const std::string& cookie) {
        return core::fetchCursorUsage(cookie, http.fetchFunction(), nowMs);
    };
    deps.setTitle = [&platform, &shell](const std::string& title) -> core::Result<void> {
        // The status item lives on the main thread; the title is a text, so the command
        // cannot refuse it.
        platform.dispatch([&shell, title] { shell::setTrayTitle(shell.context(), title); });
        return {};
    };
    deps.readBudgets = [&stores] { return engine::readBudgets(*stores.settings); };
    deps.notify = [&platform, &err](const core::BudgetAlert& alert) {
        shell::notifyOnMainThread(platform, alert,
                                  [&err](const std::string& line) { err << line << std::endl; });
    };
    deps.saveProblem = [&registry] { return registry->saveProblem(); };
    deps.returnFreeMemory = facilities::returnFreeMemory;
    deps.bus = &bus;
    deps.timer = engine::makeSystemEngineTimer();
    engine::RefreshEngine refresh(std::move(deps));

    // A second launch asks this copy to show itself.
    std::unique_ptr<facilities::InstanceChannel> channel;
    if (lock) {
        auto opened = facilities::InstanceChannel::open(*dataDir, [&platform, &shell] {
            auto shown = std::make_shared<std::promise<std::vector<std::string>>>();
            auto lines = shown->get_future();
            platform.dispatch(
                [shown, &shell] { shown->set_value(shell::showToSecondLaunch(shell.context())); });
            if (lines.wait_for(kShowPatience) != std::future_status::ready) {
                return std::vector<std::string>{};
            }
            return lines.get();
        });
        if (opened) {
            channel = std::move(*opened);
        } else {
            err << "zelk: a second launch cannot reach this one: " << opened.error().message << '\n'
                << std::flush;
        }
    }
    // What runs beside the main thread stops: the running pass finishes, the worker runs
    // what it was given (a cookie being saved, say). Then every store is written once more.
    const auto stopThreads = [&refresh, &shell] {
        refresh.stop();
        shell.worker().stop();
    };
    // A logout on macOS ends the process without `run` returning.
    platform.setSessionEndHandler([&stopThreads, &registry] {
        stopThreads();
        (void)registry->saveAll();
    });

    int code = 0;
    {
        SignalWatcher signals(
            [&platform] { platform.dispatch([&platform] { platform.quit(0); }); });
        code = shell::runApplication(shell, err, [&host, &refresh] {
            host.attachWindows();
            refresh.start();
        });
    }

    // Orderly exit: no more second launches, the running pass finishes, then every store is
    // written once more.
    channel.reset();
    platform.setSessionEndHandler(nullptr);
    stopThreads();
    registry.reset();
    return code;
}

} // namespace zelk::app
