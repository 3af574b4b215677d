/*
 * Answers the JSON requests that pages send to the native side. handle() parses the text and
 * call() checks its shape, the command name and the window's grant, in that order, before it runs
 * the handler found in the command table. A handler reads its arguments through a Call and works
 * on the services the bridge was built with. It returns a value or an error, which call() wraps
 * together with the request's id, so the page can match answer to question. A new command needs an
 * entry here and one in the access policy.
 */
#include "zelk/shell/bridge.hpp"

#include "zelk/shell/access_policy.hpp"
#include "zelk/shell/native_commands.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

namespace zelk::shell {

// Any name other than the two known ones counts as a browser.
std::string platformOfBackend(std::string_view backend) {
    if (backend == "appkit") {
        return "macos";
    }
    if (backend == "gtk") {
        return "linux";
    }
    return "browser";
}

Json toJson(const AppConfig& config) {
    // Starts as an object so that a configuration without roots gives {} and not null. A missing
    // refusal, by contrast, is sent as null, so the page finds the same three members each time.
    Json roots = Json::object();
    for (const auto& [tool, folders] : config.logRoots) {
        roots[tool] = folders;
    }
    return Json{
        {"logRoots", std::move(roots)},
        {"loginItemRefusal", config.loginItemRefusal ? Json(*config.loginItemRefusal) : Json()},
        {"platform", config.platform}};
}

namespace {

using core::Error;
using core::Result;

// Encodes the text as a JSON string, so quotes and control characters from a page show up escaped
// in the message: a"b becomes "a\"b".
std::string inQuotes(std::string_view text) {
    return Bridge::dump(Json(std::string(text)));
}

// One page call on its way to its handler.
struct Call {
    // These are references into the frame of Bridge::call. A handler that queues work must capture
    // what it needs, not the Call.
    const std::string& cmd;
    const Json& args; // an object
    BridgeServices& services;

    // Puts the command in front, as in: store_get: missing argument "key".
    Error fail(const std::string& message) const { return Error{cmd + ": " + message}; }

    // The pointer leads into `args` and is good only while the Call is. A member that is present
    // but null is found, not reported as missing.
    Result<const Json*> arg(const char* name) const {
        auto found = args.find(name);
        if (found == args.end()) {
            return fail("missing argument \"" + std::string(name) + "\"");
        }
        return &*found;
    }

    // An empty text passes; a handler that cannot use one has to refuse it itself, as emit does.
    Result<std::string> text(const char* name) const {
        auto value = arg(name);
        if (!value) {
            return value.error();
        }
        if (!(*value)->is_string()) {
            return fail("argument \"" + std::string(name) + "\" must be a text, not " +
                        (*value)->type_name());
        }
        return (*value)->get<std::string>();
    }

    // Absent and null read as none.
    Result<std::optional<bool>> optionalBool(const char* name) const {
        auto found = args.find(name);
        if (found == args.end() || found->is_null()) {
            return std::optional<bool>();
        }
        if (!found->is_boolean()) {
            return fail("argument \"" + std::string(name) + "\" must be a boolean, not " +
                        found->type_name());
        }
        return std::optional<bool>(found->get<bool>());
    }

    // null once `done` succeeded, else its error under the command's name.
    Result<Json> nullOr(const Result<void>& done) const {
        if (!done) {
            return fail(done.error().message);
        }
        return Json();
    }
};

using Handler = Result<Json> (*)(const Call& call);

// ---- the program's own commands ----

Result<Json> showDashboardCommand(const Call& call) {
    showDashboard(*call.services.shell);
    return Json();
}

Result<Json> setTrayTitleCommand(const Call& call) {
    auto title = call.text("title");
    if (!title) {
        return title.error();
    }
    setTrayTitle(*call.services.shell, *title);
    return Json();
}

Result<Json> hidePopoverCommand(const Call& call) {
    hidePopover(*call.services.shell);
    return Json();
}

// Where a tray item may be missing, the page offers to quit.
Result<Json> trayStatusCommand(const Call& call) {
    // There are three answers: true, false, and null when the tray has no value to report.
    const std::optional<bool> shown = call.services.shell->tray.shown();
    return Json{{"shown", shown ? Json(*shown) : Json()}};
}

// The answer goes out before the event loop ends.
Result<Json> quitCommand(const Call& call) {
    // Bound to a local first, because the Call is gone when the queued task runs.
    platform::Platform& platform = call.services.shell->platform;
    platform.dispatch([&platform] { platform.quit(0); });
    return Json();
}

// ---- stores ----

// The store the call names: the page names one of the two files, never a path. Only
// store_open reads `autoSave`; the settings save themselves, the cache does not.
Result<std::shared_ptr<engine::JsonStore>> namedStore(const Call& call) {
    auto name = call.text("name");
    if (!name) {
        return name.error();
    }
    if (*name != "settings.json" && *name != "cache.json") {
        return call.fail("argument \"name\" must be \"settings.json\" or \"cache.json\", not " +
                         inQuotes(*name));
    }
    // The file decides the default. With store_open, an absent or null `autoSave` keeps it, while
    // true on cache.json turns saving on. The other store commands pass the default even if an
    // earlier store_open asked for something else.
    bool autoSave = *name == "settings.json";
    if (call.cmd == "store_open") {
        auto asked = call.optionalBool("autoSave");
        if (!asked) {
            return asked.error();
        }
        autoSave = asked->value_or(autoSave);
    }
    // Every store command comes through here, so a page need not send store_open before it reads
    // or writes.
    std::shared_ptr<engine::JsonStore> store = call.services.stores->open(*name, autoSave);
    if (!store) {
        return call.fail("cannot open " + inQuotes(*name));
    }
    return store;
}

// A handler on a store and one key of it.
template <Result<Json> (*run)(const Call&, engine::JsonStore&, const std::string&)>
Result<Json> onKey(const Call& call) {
    // The store is resolved before the key is read, so a call with both wrong reports the store.
    // The shared pointer stays in this frame and keeps the store alive while `run` works on it.
    auto store = namedStore(call);
    if (!store) {
        return store.error();
    }
    auto key = call.text("key");
    if (!key) {
        return key.error();
    }
    return run(call, **store, *key);
}

Result<Json> storeOpen(const Call& call) {
    auto store = namedStore(call);
    if (!store) {
        return store.error();
    }
    return Json{{"path", (*store)->path()}, {"resourceId", (*store)->resourceId()}};
}

Result<Json> storeKeys(const Call& call) {
    auto store = namedStore(call);
    if (!store) {
        return store.error();
    }
    return Json((*store)->keys());
}

Result<Json> storeSave(const Call& call) {
    auto store = namedStore(call);
    if (!store) {
        return store.error();
    }
    return call.nullOr((*store)->save());
}

Result<Json> storeGet(const Call&, engine::JsonStore& store, const std::string& key) {
    std::optional<Json> value = store.get(key);
    // `exists` tells a stored null from a missing key, since `value` is null in both cases.
    return Json{{"exists", value.has_value()}, {"value", value.value_or(nullptr)}};
}

Result<Json> storeSet(const Call& call, engine::JsonStore& store, const std::string& key) {
    auto value = call.arg("value");
    if (!value) {
        return value.error();
    }
    // A value the file could never hold would only make every later save fail.
    const std::string name = std::filesystem::path(store.path()).filename().string();
    // The limit depends on which file it is, hence the bare file name taken from the path. A size
    // equal to the limit is accepted.
    const std::size_t limit = engine::maxStoreFileBytes(name);
    if (core::storeJsonSize(**value) > limit) {
        return call.fail("the value is too large for " + name + ", which holds at most " +
                         core::byteCount(limit));
    }
    store.set(key, **value);
    return Json();
}

Result<Json> storeHas(const Call&, engine::JsonStore& store, const std::string& key) {
    return Json(store.has(key));
}

Result<Json> storeDelete(const Call&, engine::JsonStore& store, const std::string& key) {
    return Json(store.remove(key));
}

// ---- settings, cookie, events, links, login item ----

Result<Json> settingSet(const Call& call) {
    auto key = call.text("key");
    if (!key) {
        return key.error();
    }
    // Null is a legal value here, as arg() refuses only a missing member; the judgement is left to
    // writeSetting.
    auto value = call.arg("value");
    if (!value) {
        return value.error();
    }
    return call.nullOr(call.services.writeSetting(*key, **value));
}

// BridgeHost runs the two cookie commands on its worker, so readCookie and writeCookie must not
// count on being on the main thread.
Result<Json> cookieGet(const Call& call) {
    return Json(call.services.readCookie());
}

Result<Json> cookieSet(const Call& call) {
    auto value = call.text("value");
    if (!value) {
        return value.error();
    }
    return call.nullOr(call.services.writeCookie(*value));
}

Result<Json> emit(const Call& call) {
    auto event = call.text("event");
    if (!event) {
        return event.error();
    }
    if (event->empty()) {
        return call.fail("argument \"event\" must not be empty");
    }
    auto payload = call.args.find("payload");
    // A missing payload is sent as {}, but an explicit null goes out as null, so listeners can
    // tell them apart.
    call.services.bus->emit(*event, payload == call.args.end() ? Json::object() : *payload);
    return Json();
}

Result<Json> openUrl(const Call& call) {
    auto url = call.text("url");
    if (!url) {
        return url.error();
    }
    // The check comes before the service is called, so a refused address never reaches the opener.
    // Its message is built without fail() and therefore starts with "not allowed", like the
    // refusal of a command.
    if (!isLinkAllowed(*url)) {
        return Error{"not allowed: open_url outside the link scope: " + inQuotes(*url)};
    }
    return call.nullOr(call.services.openUrl(*url));
}

Result<Json> loginItemIsEnabled(const Call& call) {
    return Json(call.services.loginItemIsEnabled());
}

Result<Json> appConfig(const Call& call) {
    return toJson(call.services.appConfig);
}

// ---- log folders ----

Result<Json> logFolders(const Call& call) {
    // The log folder services may be left unset; the page then gets an error instead of a call
    // into nothing.
    if (!call.services.logFolders) {
        return call.fail("log folders are not available here");
    }
    return call.services.logFolders();
}

// One body for both commands, so that their argument checks stay the same. Adding answers with the
// JSON the service returns, removing answers with null.
template <bool add> Result<Json> changeLogFolder(const Call& call) {
    auto tool = call.text("tool");
    if (!tool) {
        return tool.error();
    }
    auto path = call.text("path");
    if (!path) {
        return path.error();
    }
    if constexpr (add) {
        if (!call.services.addLogFolder) {
            return call.fail("log folders are not available here");
        }
        auto added = call.services.addLogFolder(*tool, *path);
        if (!added) {
            return call.fail(added.error().message);
        }
        return std::move(added).value();
    } else {
        if (!call.services.removeLogFolder) {
            return call.fail("log folders are not available here");
        }
        return call.nullOr(call.services.removeLogFolder(*tool, *path));
    }
}

// The desktop's own folder chooser; null when the person cancelled it.
Result<Json> chooseFolder(const Call& call) {
    auto chosen = call.services.shell->platform.chooseFolder("Add a log folder");
    if (!chosen) {
        return call.fail(chosen.error().message);
    }
    return *chosen ? Json(**chosen) : Json();
}

Result<Json> loginItemEnable(const Call& call) {
    return call.nullOr(call.services.loginItemEnable());
}

Result<Json> loginItemDisable(const Call& call) {
    return call.nullOr(call.services.loginItemDisable());
}

struct Command {
    std::string_view name;
    Handler handler;
};

// The onKey entries have store and key resolved before their function runs. store_open, store_keys
// and store_save need no key and resolve the store themselves.
constexpr Command kCommands[] = {
    {"show_dashboard", showDashboardCommand},
    {"set_tray_title", setTrayTitleCommand},
    {"hide_popover", hidePopoverCommand},
    {"tray_status", trayStatusCommand},
    {"quit", quitCommand},
    {"store_open", storeOpen},
    {"store_get", onKey<storeGet>},
    {"store_set", onKey<storeSet>},
    {"store_has", onKey<storeHas>},
    {"store_delete", onKey<storeDelete>},
    {"store_keys", storeKeys},
    {"store_save", storeSave},
    {"setting_set", settingSet},
    {"cookie_get", cookieGet},
    {"cookie_set", cookieSet},
    {"emit", emit},
    {"open_url", openUrl},
    {"app_config", appConfig},
    {"log_folders", logFolders},
    {"log_folder_add", changeLogFolder<true>},
    {"log_folder_remove", changeLogFolder<false>},
    {"choose_folder", chooseFolder},
    {"login_item_is_enabled", loginItemIsEnabled},
    {"login_item_enable", loginItemEnable},
    {"login_item_disable", loginItemDisable},
};

// Null means that no such command exists; call() has to test for it before calling through the
// pointer.
Handler findHandler(std::string_view cmd) {
    auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                              [&](const Command& command) { return command.name == cmd; });
    return found == std::end(kCommands) ? nullptr : found->handler;
}

// `id` is null when the request was too broken to read one from.
Json failure(const Json& id, std::string message) {
    return Json{{"error", std::move(message)}, {"id", id}, {"ok", false}};
}

} // namespace

Bridge::Bridge(BridgeServices services) : services_(std::move(services)) {}

// True makes BridgeHost run the request on its worker and send the reply back through the main
// thread, so a wait does not freeze the windows. A malformed request gives false, because call()
// can refuse it at once.
bool Bridge::waitsForTheUser(const Json& request) {
    if (!request.is_object()) {
        return false;
    }
    auto cmd = request.find("cmd");
    return cmd != request.end() && cmd->is_string() &&
           (*cmd == "cookie_get" || *cmd == "cookie_set");
}

// Compact output on one line. With the replace handler, invalid UTF-8 in a value turns into
// replacement characters; the library's default would throw, and the page would get no answer.
std::string Bridge::dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Bridge::eventMessage(const std::string& event, const Json& payload) {
    // The text of {"event": ..., "payload": ...} (members in that order) written in pieces,
    // so that a payload of megabytes is not copied first.
    return "{\"event\":" + dump(Json(event)) + ",\"payload\":" + dump(payload) + "}";
}

std::string Bridge::handle(std::string_view label, std::string_view request) {
    auto parsed = core::parseBoundedJson(request, {kMaxBridgeMessageBytes});
    if (!parsed) {
        // The parser's reason reads as the end of a sentence, so it follows "the message"; only
        // the plain "is not JSON" case gets its own wording.
        const std::string& why = parsed.error().message;
        return dump(failure(nullptr, why == "is not JSON" ? "invalid request: not JSON"
                                                          : "invalid request: the message " + why));
    }
    return dump(call(label, *parsed));
}

// BridgeHost calls this directly with a request it has already parsed, so the checks on its shape
// belong here and not in handle().
Json Bridge::call(std::string_view label, const Json& request) {
    if (!request.is_object()) {
        return failure(nullptr, "invalid request: not an object");
    }
    // value() throws on anything but an object, so the test above must come first. The id is
    // echoed in whatever type the page sent, or as null if absent.
    const Json id = request.value("id", Json());
    auto cmdField = request.find("cmd");
    if (cmdField == request.end() || !cmdField->is_string()) {
        return failure(id, "invalid request: \"cmd\" must be a text");
    }
    const std::string cmd = cmdField->get<std::string>();
    const Handler handler = findHandler(cmd);
    if (handler == nullptr) {
        return failure(id, "unknown command " + inQuotes(cmd));
    }
    // Tested after the lookup, so a misspelt name is reported as unknown and only an existing
    // command as not allowed.
    if (!isCommandGranted(label, cmd)) {
        return failure(id, "not allowed: " + cmd + " from the window " + inQuotes(label));
    }
    // Absent and null arguments become {}, which lets handlers search `args` without testing its
    // type. An array or a text is refused.
    Json args = Json::object();
    if (auto found = request.find("args"); found != request.end() && !found->is_null()) {
        if (!found->is_object()) {
            return failure(id, cmd + ": arguments must be an object");
        }
        args = *found;
    }
    // Errors a handler expects come back as a Result; this catches what the calls beneath it
    // throw.
    try {
        Result<Json> answer = handler(Call{cmd, args, services_});
        if (!answer) {
            return failure(id, answer.error().message);
        }
        return Json{{"id", id}, {"ok", true}, {"value", std::move(answer.value())}};
    } catch (const std::exception& error) {
        // A store or a facility that throws after all (a full disk, no memory) still gets
        // an answer, never an exception across the bridge.
        return failure(id, cmd + ": " + error.what());
    }
}

} // namespace zelk::shell
