#pragma once
// The command bridge: one JSON message protocol between the page and the native side,
// whatever the transport (webview message handler, loopback HTTP).
//
//   page -> native  {"id": n, "cmd": "<name>", "args": {...}}
//   native -> page  {"id": n, "ok": true, "value": ...} or {"id": n, "ok": false, "error": "..."}
//   native -> page  {"event": "<name>", "payload": ...}
//
// Every call is checked against the access policy by the calling window's label, then
// answered by its command's handler. Object members of answers and events come in
// ascending name order. Nothing throws out of the bridge: every failure becomes an error
// answer that names the command.
//
// Threading: `handle` and `call` run on the main thread (the native commands need it), except
// for the calls `waitsForTheUser` names, which the host runs on its worker: the cookie
// services reach the credential store, which may ask the user first (the Keychain does).
// The store and login-item services are safe on the main thread; the cookie services, on
// any thread.

#include "zelk/core/json.hpp"
#include "zelk/core/result.hpp"
#include "zelk/engine/event_bus.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/shell/shell_context.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::shell {

using core::Json;

// What the page learns about the running program (command app_config): the platform whose
// words it uses, the log folders searched per tool id, with "~" for the home folder, and why
// launch at login cannot be turned on from where the program runs (none when it can).
struct AppConfig {
    std::string platform; // "macos", "linux" or "browser"
    std::vector<std::pair<std::string, std::vector<std::string>>> logRoots;
    std::optional<std::string> loginItemRefusal;
};

// "appkit" runs on macOS, "gtk" on the Linux desktop; the web backend serves any browser.
std::string platformOfBackend(std::string_view backend);

Json toJson(const AppConfig& config);

// What the bridge reaches on the native side. Every member must be set.
struct BridgeServices {
    // What the program's own commands act on (native_commands.hpp).
    ShellContext* shell = nullptr;

    // Only "settings.json" and "cache.json" are ever opened through it.
    engine::StoreRegistry* stores = nullptr;

    // The Cursor cookie through the settings layer: the empty text when none.
    std::function<std::string()> readCookie;
    std::function<core::Result<void>(const std::string& value)> writeCookie;

    // One setting through the settings layer, which checks the value (engine::writeSetting).
    std::function<core::Result<void>(const std::string& key, const Json& value)> writeSetting;

    engine::EventBus* bus = nullptr;

    // Opens an address in the default browser; called only inside the link scope.
    std::function<core::Result<void>(const std::string& url)> openUrl;

    AppConfig appConfig;

    // The log folders per tool, as the page lists them in the settings (see docs/bridge.md),
    // and the changes to the folders the user added. Unset: the commands answer an error.
    std::function<Json()> logFolders;
    std::function<core::Result<Json>(const std::string& tool, const std::string& path)>
        addLogFolder;
    std::function<core::Result<void>(const std::string& tool, const std::string& path)>
        removeLogFolder;

    std::function<bool()> loginItemIsEnabled;
    std::function<core::Result<void>()> loginItemEnable;
    std::function<core::Result<void>()> loginItemDisable;
};

// The largest request a page may send: a setting, a refresh request or an event, with
// room to spare.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t{1} << 20;

class Bridge {
public:
    explicit Bridge(BridgeServices services);

    // One request text from the window labelled `label`; answers the answer text. A text
    // larger than kMaxBridgeMessageBytes or nested deeper than core::kMaxJsonDepth is
    // refused before it is parsed.
    std::string handle(std::string_view label, std::string_view request);

    // The same on parsed values: answers the answer object.
    Json call(std::string_view label, const Json& request);

    // Whether `request` (parsed) is a call that may wait for the user: cookie_get and
    // cookie_set.
    static bool waitsForTheUser(const Json& request);

    // The text of an event message, as every page receives it.
    static std::string eventMessage(const std::string& event, const Json& payload);

    // JSON text of any value; invalid UTF-8 in texts becomes U+FFFD instead of failing.
    static std::string dump(const Json& value);

private:
    BridgeServices services_;
};

} // namespace zelk::shell
