// The command bridge: message protocol, grants per window label, argument errors, store
// names, events and the link scope. The program's own commands act on a shell started on the
// simulated desktop.

#include "../support/temp_dir.hpp"
#include "zelk/engine/settings.hpp"
#include "zelk/platform/sim/sim_platform.hpp"
#include "zelk/shell/access_policy.hpp"
#include "zelk/shell/bootstrap.hpp"
#include "zelk/shell/bridge.hpp"
#include "zelk/shell/bridge_host.hpp"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace zelk::shell {
namespace {

namespace fs = std::filesystem;

using platform::sim::SimPlatform;
using zelk::testing::TempDir;

// Fixture that wires a Bridge to real stores in a temporary folder, a real event bus and a shell
// running on the simulated desktop, with plain members standing in for the cookie store, the link
// opener, the log folders and the login item. A test sends a request through send or call, then
// checks the answer and these members, sim.calls() or events for the effect. The services are
// lambdas over this object, so a test changes their behaviour by setting a member such as
// cookieStoreLocked or loginFails.
class BridgeTest : public ::testing::Test {
protected:
    BridgeTest()
        : stores(dir.path() / "data",
                 [this](const engine::StoreChange& change) {
                     // A store change travels on the same bus as events emitted by pages, so tests
                     // find both kinds in the one events list, in the order they happened.
                     bus.emit(engine::kStoreChanged, engine::toJson(change));
                 }),
          bridge(services()) {
        // Keeps each event as the exact message text built by Bridge::eventMessage, so tests can
        // compare the wire format, member order included.
        bus.listen("", [this](const std::string& event, const Json& payload) {
            events.push_back(Bridge::eventMessage(event, payload));
        });
    }

    // Starts the shell before each test, because the windows and the status item that the tests
    // look up must exist by then. The recorded calls are cleared afterwards, so that a later check
    // for an empty sim.calls() speaks of the commands alone and not of the start.
    void SetUp() override {
        auto started = shell.startUp();
        ASSERT_TRUE(started) << started.error().message;
        sim.clearCalls();
    }

    // Called from the constructor while bridge is being built, before opened, events, cookie,
    // credentials and the flags exist. That works because the lambdas capture only this and read
    // those members when a command runs. Code added here must not touch them directly.
    // TheHostRunsCookieCallsOnTheWorkerAndAnswersThemInOrder calls it again to get a set it can
    // alter.
    BridgeServices services() {
        BridgeServices s;
        s.shell = &shell.context();
        s.stores = &stores;
        s.readCookie = [this] { return cookie; };
        s.writeCookie = [this](const std::string& value) -> core::Result<void> {
            // Fails before the assignment, so a refused write leaves the earlier cookie in place,
            // which the cookie test relies on.
            if (cookieStoreLocked) {
                return core::Error{"credential store locked"};
            }
            cookie = value;
            return {};
        };
        // Goes through the same registry as the store commands, so a setting written here raises
        // the same change event and is visible to anyone who holds the settings store.
        s.writeSetting = [this](const std::string& key, const Json& value) {
            return engine::writeSetting(*stores.open("settings.json", true), credentials, key,
                                        value);
        };
        s.bus = &bus;
        s.openUrl = [this](const std::string& url) -> core::Result<void> {
            opened.push_back(url);
            return {};
        };
        // The platform name, the log roots by tool and the reason a login item is refused. The
        // empty last member reaches the page as null, not as a missing member.
        s.appConfig = {"linux",
                       {{"claude", {"~/.claude/projects"}}, {"codex", {"~/.codex/sessions"}}},
                       std::nullopt};
        s.logFolders = [] { return Json{{"claude", Json::array()}, {"codex", Json::array()}}; };
        s.addLogFolder = [this](const std::string& tool,
                                const std::string& path) -> core::Result<Json> {
            // One fixed path plays the folder that does not exist. It returns before folderChanges
            // is touched, so that list holds successful changes only.
            if (path == "/gone") {
                return core::Error{"cannot add /gone: there is no folder there"};
            }
            folderChanges.push_back("add " + tool + " " + path);
            return Json(path);
        };
        s.removeLogFolder = [this](const std::string& tool,
                                   const std::string& path) -> core::Result<void> {
            folderChanges.push_back("remove " + tool + " " + path);
            return {};
        };
        s.loginItemIsEnabled = [this] { return loginEnabled; };
        s.loginItemEnable = [this]() -> core::Result<void> {
            // Fails without setting loginEnabled, so the state stays as it was before the attempt.
            if (loginFails) {
                return core::Error{"app path doesn't exist: /gone/zelk"};
            }
            loginEnabled = true;
            return {};
        };
        s.loginItemDisable = [this]() -> core::Result<void> {
            loginEnabled = false;
            return {};
        };
        return s;
    }

    // Sends one request from `label` and answers the parsed answer.
    Json send(const std::string& request, const std::string& label = "popover") {
        // Parsing drops the text layout, so tests that care about member order or exact spelling
        // call bridge.handle and compare the raw text instead.
        return Json::parse(bridge.handle(label, request));
    }
    // Builds the request with the fixed id 1, which is why whole answers compared in the tests
    // carry "id": 1. The args are passed on as given, null included.
    Json call(const std::string& cmd, const Json& args, const std::string& label = "popover") {
        return Json::parse(
            bridge.handle(label, Json{{"id", 1}, {"cmd", cmd}, {"args", args}}.dump()));
    }

    std::string trayTitle() { return sim.simStatusItem("main")->title(); }
    std::vector<std::string> folderChanges;

    TempDir dir;
    // Declaration order matters from here to bridge: members are built in this order and destroyed
    // in reverse. The change callback of stores uses bus, shell needs sim, and bridge takes the
    // address of both stores and the shell's context.
    engine::EventBus bus;
    engine::StoreRegistry stores;
    SimPlatform sim;
    Shell shell{sim};
    Bridge bridge;
    std::vector<std::string> opened;
    std::vector<std::string> events;
    std::string cookie;
    engine::MemoryCredentialStore credentials;
    bool cookieStoreLocked = false;
    bool loginEnabled = false;
    bool loginFails = false;
};

TEST_F(BridgeTest, AnswersCarryTheIdAndMembersInAscendingOrder) {
    // The id comes back with the type it was sent in, a number here and a text in the next
    // request. That second request also puts cmd before id, while its answer is still ordered
    // error, id, ok.
    EXPECT_EQ(
        bridge.handle("popover", R"({"id":7,"cmd":"set_tray_title","args":{"title":"$1.00"}})"),
        R"({"id":7,"ok":true,"value":null})");
    EXPECT_EQ(bridge.handle("dashboard", R"({"cmd":"nope","id":"a"})"),
              R"({"error":"unknown command \"nope\"","id":"a","ok":false})");
    EXPECT_EQ(trayTitle(), "$1.00");
}

TEST_F(BridgeTest, NamesAreMatchedExactly) {
    for (const std::string name : {"Show_dashboard", "show_dashboard ", "Quit", ""}) {
        SCOPED_TRACE(name);
        // Dumping the name as JSON yields the quotes and any escapes the error carries, so the
        // empty name is expected as a pair of quotes with nothing between them.
        EXPECT_EQ(call(name, Json::object()).at("error"), "unknown command " + Json(name).dump());
    }
    EXPECT_TRUE(sim.calls().empty());
}

TEST_F(BridgeTest, NativeCommandsActOnTheDesktopAndAnswerNull) {
    const Json shown = call("show_dashboard", Json::object(), "dashboard");
    EXPECT_EQ(shown, (Json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
    EXPECT_TRUE(sim.simWindow("dashboard")->visible());
    EXPECT_EQ(sim.activationPolicy(), platform::ActivationPolicy::Regular);

    // The popover has to be visible before hiding it proves anything. A left click released on the
    // status item is what opens it here.
    sim.clickStatusItem("main", {platform::StatusItemEventKind::Click,
                                 platform::MouseButton::Left,
                                 platform::MouseButtonState::Up,
                                 {1000, 0, 60, 48}});
    ASSERT_TRUE(sim.simWindow("popover")->visible());
    EXPECT_EQ(call("hide_popover", Json::object()).at("value"), nullptr);
    EXPECT_FALSE(sim.simWindow("popover")->visible());
    // A hide that is no longer needed still answers null.
    EXPECT_EQ(call("hide_popover", Json::object()).at("value"), nullptr);

    EXPECT_EQ(call("set_tray_title", {{"title", "$12.34"}}).at("value"), nullptr);
    EXPECT_EQ(trayTitle(), "$12.34");
    // An empty title is a valid value that clears the text; it is not treated as a missing
    // argument.
    EXPECT_EQ(call("set_tray_title", {{"title", ""}}).at("value"), nullptr);
    EXPECT_EQ(trayTitle(), "");

    // Platform failures are the commands' own to ignore: the page still hears null.
    sim.fail("app.setActivationPolicy");
    // With these three calls set to fail, show_dashboard meets the first two and set_tray_title
    // the third, so both commands are checked against a desktop that refuses them.
    sim.fail("window(dashboard).show");
    sim.fail("statusItem(main).setTitle");
    EXPECT_EQ(call("show_dashboard", Json::object()).at("value"), nullptr);
    EXPECT_EQ(call("set_tray_title", {{"title", "$1.00"}}).at("value"), nullptr);
}

TEST_F(BridgeTest, TrayStatusSaysWhetherTheItemIsInATray) {
    // The answer has three states: null while the desktop has not said whether the item is shown,
    // then false or true once it has. A page must not read null as false.
    EXPECT_EQ(call("tray_status", Json::object()).at("value"), (Json{{"shown", nullptr}}));
    sim.setStatusItemShown("main", false);
    EXPECT_EQ(call("tray_status", Json::object(), "dashboard").at("value"),
              (Json{{"shown", false}}));
    sim.setStatusItemShown("main", true);
    EXPECT_EQ(call("tray_status", Json::object()).at("value"), (Json{{"shown", true}}));
}

TEST_F(BridgeTest, QuitAnswersAndThenEndsTheEventLoop) {
    EXPECT_EQ(call("quit", Json::object(), "dashboard").at("value"), nullptr);
    EXPECT_TRUE(sim.simWindow("dashboard") != nullptr) << "nothing quits before the answer";
    // Queued behind the quit that the command asked for, so it must not run. If it does, the loop
    // went on past the quit.
    sim.dispatch([] { ADD_FAILURE() << "ran after the quit"; });
    // A fallback that keeps a failure from hanging the test: were the command's quit lost, this
    // one would end the loop with 1, and the check for 0 below would fail.
    sim.dispatch([this] { sim.quit(1); });
    EXPECT_EQ(sim.run(), 0);
}

// Builds a context by hand on a platform where no shell was started, so there is no status item to
// give a title. The command still answers null and makes no platform call. Only the shell service
// is filled in, as this command needs no other.
TEST(BridgeWithoutStatusItem, SetTrayTitleAnswersNull) {
    SimPlatform bare;
    PanelRegistry panels;
    PopoverState state;
    TrayStatus tray;
    ShellContext context{bare, state, panels, tray};
    BridgeServices services;
    services.shell = &context;
    Bridge bridge(services);
    EXPECT_EQ(bridge.handle("popover", R"({"id":1,"cmd":"set_tray_title","args":{"title":"$1"}})"),
              R"({"id":1,"ok":true,"value":null})");
    EXPECT_TRUE(bare.calls().empty());
}

TEST_F(BridgeTest, MalformedRequestsAreClearErrors) {
    // The two long requests each trip one limit. The nested one is about 200 KB, well under 1 MiB,
    // so depth is what refuses it. The large one is 1048576 letters plus 48 characters before them
    // and 3 after, which gives the 1048627 bytes in its error. Arguments of the wrong shape are
    // reported under the command's name, since by then the command is known.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not json", "invalid request: not JSON"},
        {"[1,2]", "invalid request: not an object"},
        {R"({"id":1})", "invalid request: \"cmd\" must be a text"},
        {R"({"id":1,"cmd":5})", "invalid request: \"cmd\" must be a text"},
        {R"({"id":1,"cmd":"hide_popover","args":[1]})",
         "hide_popover: arguments must be an object"},
        {R"({"id":1,"cmd":"set_tray_title","args":"$1.00"})",
         "set_tray_title: arguments must be an object"},
        // Refused before parsing: nothing recurses this deep or holds this much.
        {R"({"id":1,"cmd":"emit","args":{"event":"x","payload":)" + std::string(100000, '[') +
             std::string(100000, ']') + "}}",
         "invalid request: the message nests deeper than 64 levels"},
        {R"({"id":1,"cmd":"set_tray_title","args":{"title":")" + std::string(1 << 20, 'x') + "\"}}",
         "invalid request: the message is larger than 1 MiB (1048627 bytes)"},
    };
    for (const auto& [request, error] : cases) {
        SCOPED_TRACE(request);
        const Json answer = send(request);
        EXPECT_FALSE(answer.at("ok").get<bool>());
        EXPECT_EQ(answer.at("error"), error);
    }
    EXPECT_TRUE(sim.calls().empty());
}

TEST_F(BridgeTest, GrantsFollowTheWindowLabel) {
    // Labels are compared exactly, so a different case or a trailing space makes an unknown
    // window, and an unknown window is granted nothing.
    for (const std::string label : {"", "settings", "Popover", "popover "}) {
        SCOPED_TRACE(label);
        for (std::string_view command : grantedCommands()) {
            // The title makes set_tray_title a complete request. If the label check let it
            // through, it would succeed and show up in sim.calls() below.
            const Json answer = call(std::string(command), {{"title", "x"}}, label);
            EXPECT_FALSE(answer.at("ok").get<bool>());
            EXPECT_TRUE(answer.at("error").get<std::string>().starts_with("not allowed: " +
                                                                          std::string(command)));
        }
    }
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(opened.empty());

    // Both windows share the grants, and every granted command has its handler.
    for (const std::string label : {"popover", "dashboard"}) {
        SCOPED_TRACE(label);
        for (std::string_view command : grantedCommands()) {
            const Json answer = call(std::string(command), Json::object(), label);
            // With empty arguments many commands rightly fail on a missing one, and that counts as
            // having a handler. Only an error starting with "unknown" or "not allowed" means that
            // the grant list and the handlers disagree, so a command added to the list needs a
            // handler too.
            if (!answer.at("ok").get<bool>()) {
                EXPECT_FALSE(answer.at("error").get<std::string>().starts_with("unknown") ||
                             answer.at("error").get<std::string>().starts_with("not allowed"))
                    << command << ": " << answer.at("error");
            }
        }
    }
    // Shows that the loop really ran the commands: show_dashboard was among them and had its
    // effect.
    EXPECT_TRUE(sim.simWindow("dashboard")->visible());
}

TEST_F(BridgeTest, MissingOrMistypedArgumentsAreRefusedAndChangeNothing) {
    // Null in place of the arguments counts as no arguments, so the error is about the missing
    // title, whereas a list or a text there is refused as a whole. A null title, in turn, is
    // present but of the wrong type, not missing. The errors name the expected type in the
    // bridge's words and the received one by its JSON type.
    const std::vector<std::tuple<std::string, Json, std::string>> cases{
        {"set_tray_title",
         {{"title", 12.34}},
         "set_tray_title: argument \"title\" must be a text, not number"},
        {"set_tray_title", Json::object(), "set_tray_title: missing argument \"title\""},
        {"set_tray_title", nullptr, "set_tray_title: missing argument \"title\""},
        {"set_tray_title",
         {{"title", nullptr}},
         "set_tray_title: argument \"title\" must be a text, not null"},
        {"set_tray_title",
         {{"title", {"$1"}}},
         "set_tray_title: argument \"title\" must be a text, not array"},
        {"store_get", {{"name", "settings.json"}}, "store_get: missing argument \"key\""},
        {"store_set",
         {{"name", "settings.json"}, {"key", "theme"}},
         "store_set: missing argument \"value\""},
        {"store_open",
         {{"name", "settings.json"}, {"autoSave", "yes"}},
         "store_open: argument \"autoSave\" must be a boolean, not string"},
        {"store_keys", {{"name", 3}}, "store_keys: argument \"name\" must be a text, not number"},
        {"cookie_set",
         {{"value", false}},
         "cookie_set: argument \"value\" must be a text, not boolean"},
        {"emit", {{"payload", 1}}, "emit: missing argument \"event\""},
        {"emit", {{"event", ""}}, "emit: argument \"event\" must not be empty"},
        {"open_url", Json::object(), "open_url: missing argument \"url\""},
    };
    // Gives the tray a known title, so that a refused request that still wrote something would be
    // noticed. The calls are cleared after it, or this request's own call would spoil the empty
    // check below.
    ASSERT_EQ(call("set_tray_title", {{"title", "$1.00"}}).at("value"), nullptr);
    sim.clearCalls();
    for (const auto& [cmd, args, error] : cases) {
        SCOPED_TRACE(cmd + " " + args.dump());
        const Json answer = call(cmd, args);
        EXPECT_FALSE(answer.at("ok").get<bool>());
        EXPECT_EQ(answer.at("error"), error);
    }
    EXPECT_TRUE(sim.calls().empty());
    EXPECT_EQ(trayTitle(), "$1.00");
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(cookie.empty());
    // The data folder is absent until a store is written, so its absence shows that none of the
    // refused store requests reached the disk.
    EXPECT_FALSE(fs::exists(dir.path() / "data"));
}

TEST_F(BridgeTest, StoreNamesAreLimitedToTheTwoFiles) {
    for (const std::string name : {"other.json", "../settings.json", "/etc/passwd",
                                   "settings.json/..", "", "Settings.json"}) {
        SCOPED_TRACE(name);
        for (const std::string cmd : {"store_open", "store_get", "store_set", "store_save"}) {
            // Key and value are supplied for all four commands, so the name is the only thing left
            // to refuse. The match is on the whole name: other case, path parts and the empty name
            // are all rejected before any folder is created.
            const Json answer = call(cmd, {{"name", name}, {"key", "k"}, {"value", 1}});
            EXPECT_FALSE(answer.at("ok").get<bool>());
            EXPECT_TRUE(answer.at("error").get<std::string>().starts_with(
                cmd + ": argument \"name\" must be \"settings.json\" or \"cache.json\""));
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "data"));
    EXPECT_TRUE(events.empty());
}

TEST_F(BridgeTest, StoreOperationsShareOneStorePerFileAndNotifyEveryPage) {
    // This local hides the fixture's opened list of links for the rest of the test.
    const Json opened = call("store_open", {{"name", "settings.json"}, {"autoSave", true}});
    ASSERT_TRUE(opened.at("ok").get<bool>()) << opened;
    const std::string path = (dir.path() / "data" / "settings.json").string();
    EXPECT_EQ(opened.at("value").at("path"), path);
    const Json id = opened.at("value").at("resourceId");
    ASSERT_TRUE(id.is_number_integer());

    // The other window opens the same store.
    EXPECT_EQ(call("store_open", {{"name", "settings.json"}}, "dashboard").at("value"),
              opened.at("value"));

    EXPECT_EQ(
        bridge.handle(
            "dashboard",
            R"({"id":2,"cmd":"store_set","args":{"name":"settings.json","key":"prefs","value":{"b":1,"a":[true,null]}}})"),
        R"({"id":2,"ok":true,"value":null})");
    // Exactly one event: neither of the two opens above counts as a change.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              R"({"event":"store://change","payload":{"exists":true,"key":"prefs","path":)" +
                  Json(path).dump() + R"(,"resourceId":)" + id.dump() +
                  R"(,"value":{"a":[true,null],"b":1}}})");

    EXPECT_EQ(bridge.handle(
                  "popover",
                  R"({"id":3,"cmd":"store_get","args":{"name":"settings.json","key":"prefs"}})"),
              R"({"id":3,"ok":true,"value":{"exists":true,"value":{"a":[true,null],"b":1}}})");
    // A missing key is an ordinary answer, not an error. The exists member is what tells it apart
    // from a key that holds null, which the end of this test stores and reads back.
    EXPECT_EQ(call("store_get", {{"name", "settings.json"}, {"key", "none"}}).at("value"),
              (Json{{"exists", false}, {"value", nullptr}}));
    EXPECT_EQ(call("store_has", {{"name", "settings.json"}, {"key", "prefs"}}).at("value"), true);
    EXPECT_EQ(call("store_keys", {{"name", "settings.json"}}).at("value"), Json::array({"prefs"}));
    // The answer says whether there was something to delete: true the first time, false once the
    // key is gone.
    EXPECT_EQ(call("store_delete", {{"name", "settings.json"}, {"key", "prefs"}}).at("value"),
              true);
    EXPECT_EQ(call("store_delete", {{"name", "settings.json"}, {"key", "prefs"}}).at("value"),
              false);
    EXPECT_EQ(call("store_has", {{"name", "settings.json"}, {"key", "prefs"}}).at("value"), false);

    // A value the file could never hold is refused and changes nothing.
    const Json huge =
        bridge.call("popover", Json{{"id", 9},
                                    {"cmd", "store_set"},
                                    {"args",
                                     {{"name", "settings.json"},
                                      {"key", "prefs"},
                                      {"value", std::string(engine::kMaxStoreFileBytes, 'x')}}}});
    // The request went to bridge.call as parsed JSON because as text it would break handle's 1 MiB
    // limit and never reach the store. The value alone has kMaxStoreFileBytes letters, so with its
    // quotes and key it cannot fit in the file.
    EXPECT_EQ(huge.at("error"),
              "store_set: the value is too large for settings.json, which holds at most 4 MiB");
    EXPECT_EQ(call("store_has", {{"name", "settings.json"}, {"key", "prefs"}}).at("value"), false);

    // A set of null is a value like any other.
    EXPECT_TRUE(call("store_set", {{"name", "cache.json"}, {"key", "data"}, {"value", nullptr}})
                    .at("ok")
                    .get<bool>());
    EXPECT_EQ(call("store_get", {{"name", "cache.json"}, {"key", "data"}}).at("value"),
              (Json{{"exists", true}, {"value", nullptr}}));
    // The cache store was never opened by a request, yet set, get and save work on it: naming the
    // file is enough.
    EXPECT_TRUE(call("store_save", {{"name", "cache.json"}}).at("ok").get<bool>());
    EXPECT_TRUE(fs::exists(dir.path() / "data" / "cache.json"));
}

TEST_F(BridgeTest, CookieGoesThroughTheSettingsLayer) {
    EXPECT_EQ(call("cookie_get", Json::object()).at("value"), "");
    EXPECT_TRUE(call("cookie_set", {{"value", "abc"}}).at("ok").get<bool>());
    EXPECT_EQ(cookie, "abc");
    EXPECT_EQ(call("cookie_get", Json::object(), "dashboard").at("value"), "abc");

    cookieStoreLocked = true;
    // The service's own message reaches the page with the command's name in front, and the check
    // after it shows that the old cookie survived.
    const Json refused = call("cookie_set", {{"value", "new"}});
    EXPECT_FALSE(refused.at("ok").get<bool>());
    EXPECT_EQ(refused.at("error"), "cookie_set: credential store locked");
    EXPECT_EQ(cookie, "abc");
}

TEST_F(BridgeTest, SettingsAreCheckedBeforeTheyAreStored) {
    EXPECT_EQ(call("setting_set", {{"key", "dailyBudgetUSD"}, {"value", 40}}, "dashboard"),
              (Json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
    // Opening the file again yields the store the command wrote to, so the new value is seen
    // without going through the disk, and later writes show up through this same pointer.
    const auto settings = stores.open("settings.json", true);
    EXPECT_EQ(settings->get("dailyBudgetUSD"), Json(40));
    // Both pages hear of it, as of any setting.
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back().find(R"("key":"dailyBudgetUSD")"), std::string::npos) << events.back();

    // One case for each kind of refusal: 12.345 has a third decimal, "400" is a text although it
    // looks like a number, colour is not a known key, and the last has no value at all. That last
    // one is an argument error and so lacks the "cannot write setting" part.
    const std::vector<std::pair<Json, std::string>> refused{
        {{{"key", "dailyBudgetUSD"}, {"value", 12.345}},
         "setting_set: cannot write setting dailyBudgetUSD: a budget has at most two decimals "
         "(whole cents), not 12.345"},
        {{{"key", "monthlyBudgetUSD"}, {"value", "400"}},
         "setting_set: cannot write setting monthlyBudgetUSD: a budget is a number of dollars, "
         "not a text"},
        {{{"key", "colour"}, {"value", "red"}},
         "setting_set: cannot write setting colour: no such setting"},
        {{{"key", "dailyBudgetUSD"}}, "setting_set: missing argument \"value\""},
    };
    for (const auto& [args, error] : refused) {
        EXPECT_EQ(call("setting_set", args).at("error"), error);
    }
    // The refused writes to this same key left the 40 from the start, and the refused monthly
    // budget did not create its key.
    EXPECT_EQ(settings->get("dailyBudgetUSD"), Json(40));
    EXPECT_FALSE(settings->has("monthlyBudgetUSD"));

    // Null removes a setting, so has turns false. This differs from store_set, where null is kept
    // as a value and the key goes on existing.
    EXPECT_TRUE(call("setting_set", {{"key", "dailyBudgetUSD"}, {"value", nullptr}}).at("ok"));
    EXPECT_FALSE(settings->has("dailyBudgetUSD"));
}

TEST_F(BridgeTest, EmitReachesEveryListenerIncludingTheSender) {
    EXPECT_TRUE(call("emit", {{"event", "refresh-requested"}}).at("ok").get<bool>());
    EXPECT_TRUE(
        call("emit", {{"event", "open-settings"}, {"payload", {{"z", 1}, {"a", 2}}}}, "dashboard")
            .at("ok")
            .get<bool>());
    // An event sent without a payload is delivered with an empty object, so listeners can read
    // members without checking for null first.
    EXPECT_EQ(events,
              (std::vector<std::string>{R"({"event":"refresh-requested","payload":{}})",
                                        R"({"event":"open-settings","payload":{"a":2,"z":1}})"}));
}

TEST_F(BridgeTest, OpenUrlOnlyInsideTheLinkScope) {
    EXPECT_TRUE(call("open_url", {{"url", "https://cursor.com/dashboard"}}).at("ok").get<bool>());
    const Json refused = call("open_url", {{"url", "https://evil.example/"}});
    EXPECT_FALSE(refused.at("ok").get<bool>());
    // This refusal starts with "not allowed", like a missing grant, and not with the command's
    // name as argument errors do. The link was not handed to the opener, as the list below shows.
    EXPECT_EQ(refused.at("error"),
              "not allowed: open_url outside the link scope: \"https://evil.example/\"");
    EXPECT_EQ(opened, std::vector<std::string>{"https://cursor.com/dashboard"});
}

TEST(AccessPolicyTest, LinkScopeIsTheCursorServicesWebPages) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://cursor.com", true},
        {"https://cursor.com/", true},
        {"https://cursor.com/settings?tab=1#x", true},
        {"https://www.cursor.com/pricing", true},
        {"https://CURSOR.com/", true},
        {"https://cursor.com:443/", true},
        {"http://cursor.com/", false},
        {"https://api.cursor.com/", false},
        {"https://cursor.com.evil.example/", false},
        {"https://evilcursor.com/", false},
        {"https://cursor.com@evil.example/", false},
        {"https://evil.example/?u=https://cursor.com/", false},
        {"https://cursor.com:8443/", false},
        {"https://cursor.com/a b", false},
        {"https://cursor.com/\n", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(isLinkAllowed(url), allowed) << url;
    }
}

TEST_F(BridgeTest, AppConfigTellsBothWindowsThePlatformAndTheLogFolders) {
    for (const std::string label : {"popover", "dashboard"}) {
        // Compared as raw text, so this pins the member names and their order as well as the
        // values. The paths keep their ~ and are not expanded for the page.
        EXPECT_EQ(bridge.handle(label, R"({"id":3,"cmd":"app_config","args":{}})"),
                  R"({"id":3,"ok":true,"value":{"logRoots":{"claude":["~/.claude/projects"],)"
                  R"("codex":["~/.codex/sessions"]},"loginItemRefusal":null,"platform":"linux"}})")
            << label;
    }
    EXPECT_FALSE(call("app_config", Json::object(), "settings").at("ok").get<bool>());
    // The answer comes from the configuration given to the bridge, without asking the desktop.
    EXPECT_TRUE(sim.calls().empty());
}

TEST_F(BridgeTest, LogFoldersAreListedAddedAndRemoved) {
    EXPECT_EQ(call("log_folders", Json::object()).at("value"),
              Json::parse(R"({"claude": [], "codex": []})"));
    // The value is whatever path the service returned for the added folder, not a plain success,
    // so a page can show the folder as it was stored.
    EXPECT_EQ(call("log_folder_add", {{"tool", "claude"}, {"path", "/mnt/old"}}, "dashboard"),
              Json::parse(R"({"id": 1, "ok": true, "value": "/mnt/old"})"));
    EXPECT_EQ(call("log_folder_add", {{"tool", "codex"}, {"path", "/gone"}}).at("error"),
              "log_folder_add: cannot add /gone: there is no folder there");
    EXPECT_EQ(call("log_folder_add", {{"tool", "codex"}}).at("error"),
              "log_folder_add: missing argument \"path\"");
    EXPECT_EQ(call("log_folder_remove", {{"tool", "claude"}, {"path", 3}}).at("error"),
              "log_folder_remove: argument \"path\" must be a text, not number");
    EXPECT_EQ(call("log_folder_remove", {{"tool", "claude"}, {"path", "/mnt/old"}}).at("value"),
              Json());
    // Five add and remove requests were made but only two are recorded: the unknown folder, the
    // missing path and the numeric path changed nothing.
    EXPECT_EQ(folderChanges,
              (std::vector<std::string>{"add claude /mnt/old", "remove claude /mnt/old"}));

    // The desktop's chooser: no chooser at all, cancelled, a folder chosen.
    EXPECT_EQ(call("choose_folder", Json::object()).at("error"),
              "choose_folder: this desktop has no folder chooser: type the folder's path instead");
    // A chooser that exists but is cancelled answers null, while having no chooser, as above, is
    // an error that tells the user to type the path. Pages can therefore treat null as nothing to
    // do.
    sim.setFolderChoice(std::nullopt);
    EXPECT_EQ(call("choose_folder", Json::object()).at("value"), Json());
    sim.setFolderChoice("/home/u/old logs");
    EXPECT_EQ(call("choose_folder", Json::object()).at("value"), "/home/u/old logs");
    // Three entries for three requests: the desktop was asked even when it turned out to have no
    // chooser. The log folder commands before them made no platform calls.
    EXPECT_EQ(sim.calls(), (std::vector<std::string>{"app.chooseFolder(Add a log folder)",
                                                     "app.chooseFolder(Add a log folder)",
                                                     "app.chooseFolder(Add a log folder)"}));
    EXPECT_FALSE(call("log_folder_add", {{"tool", "claude"}, {"path", "/x"}}, "settings")
                     .at("ok")
                     .get<bool>());
}

TEST_F(BridgeTest, TheHostRunsCookieCallsOnTheWorkerAndAnswersThemInOrder) {
    // The Keychain may ask the user before it answers: the read waits until the test lets it.
    std::promise<void> userAnswered;
    // The lambda below captures this by copy, which a plain std::future does not allow.
    std::shared_future<void> answered = userAnswered.get_future().share();
    std::thread::id readOn;
    BridgeServices waiting = services();
    // Replaces the cookie read alone; the other services still act on the fixture. The thread id
    // is written on the worker and read by the test only after waitUntilIdle, so the two never
    // touch it at the same time.
    waiting.readCookie = [this, answered, &readOn] {
        readOn = std::this_thread::get_id();
        answered.wait();
        return cookie;
    };
    Bridge waitingBridge(waiting);
    BridgeHost host(sim, waitingBridge, bus, shell.worker());
    // Must come before the page posts anything, as this is what connects the windows' pages to the
    // bridge.
    host.attachWindows();
    auto& page = sim.simWindow("dashboard")->simWebview();

    // No value means that the answer will come later. The write is queued on the worker too,
    // although nothing blocks it, so the read posted after it is certain to see "new".
    EXPECT_EQ(page.postFromPage(R"({"id":1,"cmd":"cookie_set","args":{"value":"new"}})"),
              std::nullopt);
    EXPECT_EQ(page.postFromPage(R"({"id":2,"cmd":"cookie_get","args":{}})"), std::nullopt);
    // Meanwhile the main thread answers everything else at once.
    EXPECT_EQ(page.postFromPage(R"({"id":3,"cmd":"set_tray_title","args":{"title":"$2.00"}})"),
              R"({"id":3,"ok":true,"value":null})");
    EXPECT_EQ(page.postFromPage("not json"),
              R"({"error":"invalid request: not JSON","id":null,"ok":false})");
    EXPECT_EQ(trayTitle(), "$2.00");

    // Has to come before waitUntilIdle, since the worker is held in the cookie read until then and
    // the wait would never end.
    userAnswered.set_value();
    shell.worker().waitUntilIdle();
    EXPECT_NE(readOn, std::this_thread::get_id());
    // Both cookie commands are finished by now, but their answers wait in the main thread's queue.
    // The page has only the title's answer and the malformed request's error until runPending
    // delivers the rest.
    EXPECT_EQ(page.replies().size(), 2u) << "no answer before the main thread takes it";
    sim.runPending();
    // Answers arrive in the order they became ready, not the order of the requests: 3 and the
    // error first, then 1 and 2 in their own order. A page must match answers to requests by id.
    EXPECT_EQ(page.replies(), (std::vector<std::string>{
                                  R"({"id":3,"ok":true,"value":null})",
                                  R"({"error":"invalid request: not JSON","id":null,"ok":false})",
                                  R"({"id":1,"ok":true,"value":null})",
                                  R"({"id":2,"ok":true,"value":"new"})",
                              }));
    shell.worker().stop(); // before waitingBridge goes
}

TEST(AppConfigTest, PlatformOfEachBackend) {
    // The two desktop backends have names of their own; the web backend and an empty name both
    // count as a browser.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"appkit", "macos"}, {"gtk", "linux"}, {"web", "browser"}, {"", "browser"}};
    for (const auto& [backend, platform] : cases) {
        EXPECT_EQ(platformOfBackend(backend), platform) << backend;
    }
    // Without a refusal the member is still there and holds null, and no log roots give an empty
    // object, so a page can read both members without testing for them.
    EXPECT_EQ(toJson(AppConfig{"macos", {}, {}}).dump(),
              R"({"logRoots":{},"loginItemRefusal":null,"platform":"macos"})");
    EXPECT_EQ(
        toJson(AppConfig{"macos", {}, "Move Zelk to Applications to start it at login"}).dump(),
        R"({"logRoots":{},"loginItemRefusal":"Move Zelk to Applications to start it at )"
        R"(login","platform":"macos"})");
}

TEST_F(BridgeTest, LoginItemOperations) {
    EXPECT_EQ(call("login_item_is_enabled", Json::object()).at("value"), false);
    EXPECT_TRUE(call("login_item_enable", Json::object()).at("ok").get<bool>());
    EXPECT_EQ(call("login_item_is_enabled", Json::object(), "dashboard").at("value"), true);
    EXPECT_TRUE(call("login_item_disable", Json::object()).at("ok").get<bool>());
    EXPECT_EQ(call("login_item_is_enabled", Json::object()).at("value"), false);

    // The item was disabled just above, so this attempt really has something to enable. The
    // failure reaches the page as the service's message after the command's name.
    loginFails = true;
    EXPECT_EQ(call("login_item_enable", Json::object()).at("error"),
              "login_item_enable: app path doesn't exist: /gone/zelk");
}

} // namespace
} // namespace zelk::shell
