/*
 * Drives the settings functions against real JSON files in a temporary folder, with a credential
 * store in memory and a save timer that moves only by hand. Values go in through writeSetting or
 * straight into a store, and are checked when read back, in the reported changes and in the text
 * on disk. A test that needs an existing file or another data folder must set it up before start()
 * opens the stores. Resetting the registry and calling start() again plays a restart, so what is
 * read then comes from disk. The cookie takes a separate path through the credential store, with
 * the settings file only as an older source.
 */
#include "store_test_support.hpp"
#include "zelk/engine/settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelk::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::ManualSaveTimer;
using ::testing::Not;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

namespace fs = std::filesystem;

// Distinctive enough to search for: the tests look for this text in the settings file and in error
// messages, where it must not turn up.
constexpr const char* kSecret = "s3cr3t-cookie-value";

// The order of the members matters. dataDir is built from temp, so temp must be declared first;
// being first it is also destroyed last, so the folder outlives the registry that writes into it.
class SettingsTest : public ::testing::Test {
protected:
    // Called by each test rather than from SetUp, so files can be put in place first. Assigning
    // registry builds the new one before the old one goes, which is why a test that restarts calls
    // registry.reset() beforehand. The timer is new after each start, while changes keeps what
    // earlier starts reported.
    void start() {
        timer = std::make_shared<ManualSaveTimer>();
        registry = std::make_unique<StoreRegistry>(
            dataDir, [this](const StoreChange& change) { changes.push_back(change); }, timer);
        stores = openStores(*registry);
        ASSERT_TRUE(stores.settings);
        ASSERT_TRUE(stores.cache);
    }

    fs::path settingsFile() const { return dataDir / "settings.json"; }

    TempDir temp;
    fs::path dataDir = temp.path() / "dev.vantor.zelk";
    std::shared_ptr<ManualSaveTimer> timer;
    std::unique_ptr<StoreRegistry> registry;
    Stores stores;
    MemoryCredentialStore credentials;
    std::vector<StoreChange> changes;
};

TEST_F(SettingsTest, FirstStartReadsTheDefaults) {
    start();
    EXPECT_EQ(readSettings(*stores.settings, credentials), (Settings{"", "system"}));
    EXPECT_FALSE(readCachedSnapshot(*stores.cache));
    // Opening the stores and reading defaults must not create even the folder.
    EXPECT_FALSE(fs::exists(dataDir));
}

TEST_F(SettingsTest, ThemeIsWrittenToTheFileShortlyAfter) {
    start();
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kThemeKey, "dark"));
    EXPECT_EQ(readSettings(*stores.settings, credentials).theme, "dark");
    // The change is reported at once, while the file waits for the timer.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].key, "theme");
    EXPECT_FALSE(fs::exists(settingsFile()));
    // No real time passes here: the delayed save runs because the manual timer is moved on by 100
    // ms.
    timer->advance(100ms);
    EXPECT_EQ(readFile(settingsFile()), "{\n  \"theme\": \"dark\"\n}");
}

TEST_F(SettingsTest, ThemeFallsBackToSystem) {
    for (const char* file :
         {R"({"theme": null})", R"({"theme": 3})", R"({"theme": ["dark"]})", R"({"other": 1})"}) {
        SCOPED_TRACE(file);
        // Closes the stores of the round before, so that they cannot write over the file placed
        // next and start() reads that file afresh. In the first round there is nothing to close.
        registry.reset();
        writeFile(settingsFile(), file);
        start();
        EXPECT_EQ(readSettings(*stores.settings, credentials).theme, "system");
    }
}

TEST_F(SettingsTest, CookieLivesInTheCredentialStoreOnly) {
    start();
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kThemeKey, "light"));
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kCursorCookieKey, kSecret));
    EXPECT_EQ(credentials.read().value(), std::optional<std::string>(kSecret));
    EXPECT_EQ(readSettings(*stores.settings, credentials), (Settings{kSecret, "light"}));
    // The settings store must not hold the cookie in memory either, since whatever it holds ends
    // up in the file.
    EXPECT_FALSE(stores.settings->has(kCursorCookieKey));
    registry.reset(); // exit: every store written
    auto text = readFile(settingsFile());
    ASSERT_TRUE(text);
    EXPECT_THAT(*text, Not(HasSubstr(kSecret)));
    EXPECT_THAT(*text, Not(HasSubstr(kCursorCookieKey)));
}

TEST_F(SettingsTest, AnOldCookieInTheFileMovesIntoTheCredentialStore) {
    writeFile(settingsFile(), R"({"cursorCookie": "from-file", "theme": "dark"})");
    start();
    // This read does the moving: the credential store is still empty, so the cookie is taken from
    // the file, put into the credential store and removed from the settings.
    EXPECT_EQ(readSettings(*stores.settings, credentials), (Settings{"from-file", "dark"}));
    // Honoured, and off the disk at once.
    EXPECT_EQ(credentials.read().value(), std::optional<std::string>("from-file"));
    // The timer has not been advanced, so the removal was saved immediately instead of waiting
    // like an ordinary setting.
    EXPECT_EQ(readFile(settingsFile()), "{\n  \"theme\": \"dark\"\n}");
    EXPECT_EQ(readSettings(*stores.settings, credentials), (Settings{"from-file", "dark"}));

    // Saving a cookie, even an empty one, takes it out of the file at once.
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kCursorCookieKey, ""));
    EXPECT_EQ(readFile(settingsFile()), "{\n  \"theme\": \"dark\"\n}");
    // An empty cookie is a stored value, not a missing one, so it is what later reads return.
    EXPECT_EQ(readSettings(*stores.settings, credentials), (Settings{"", "dark"}));
    EXPECT_EQ(credentials.read().value(), std::optional<std::string>(""));
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().key, kCursorCookieKey);
    // The last report about the cookie key is its removal; listeners are never handed the cookie
    // as a settings value here.
    EXPECT_FALSE(changes.back().exists);
}

TEST_F(SettingsTest, CredentialStoreItemWinsOverTheFile) {
    writeFile(settingsFile(), R"({"cursorCookie": "from-file"})");
    ASSERT_TRUE(credentials.write("from-store"));
    start();
    EXPECT_EQ(readSettings(*stores.settings, credentials).cursorCookie, "from-store");
    ASSERT_TRUE(credentials.write(""));
    // An empty item still counts as an item and hides the file's cookie.
    EXPECT_EQ(readSettings(*stores.settings, credentials).cursorCookie, "");
    ASSERT_TRUE(credentials.erase());
    // Only when there is no item at all does the read turn to the file. That the old text is still
    // found shows that the earlier reads, answered by the credential store, left the file's copy
    // alone.
    EXPECT_EQ(readSettings(*stores.settings, credentials).cursorCookie, "from-file");
}

TEST_F(SettingsTest, AnUnreachableCredentialStoreMeansNoCookie) {
    writeFile(settingsFile(), R"({"cursorCookie": "from-file"})");
    start();
    credentials.setReachable(false);
    // The file does hold a cookie, yet it is not used as a substitute while the credential store
    // cannot be asked. The theme is still read, so the failure does not spoil the other settings.
    EXPECT_EQ(readSettings(*stores.settings, credentials), (Settings{"", "system"}));

    auto written = writeSetting(*stores.settings, credentials, kCursorCookieKey, kSecret);
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error().message, HasSubstr("cursorCookie"));
    // The error names the setting but must not repeat the value, as messages may be shown or
    // logged.
    EXPECT_THAT(written.error().message, Not(HasSubstr(kSecret)));
    // Nothing was stored, so the old copy stays where it was.
    EXPECT_EQ(stores.settings->get(kCursorCookieKey), Json("from-file"));
    credentials.setReachable(true);
    EXPECT_EQ(readSettings(*stores.settings, credentials).cursorCookie, "from-file");
}

TEST_F(SettingsTest, RemovingTheOldCopyCanFail) {
    // An ordinary file stands where a parent folder is needed, so the data folder cannot be
    // created and saving fails. dataDir has to change before start(), which hands it to the
    // registry.
    writeFile(temp.path() / "blocker", "");
    dataDir = temp.path() / "blocker" / "dev.vantor.zelk";
    start();
    // Set directly in memory, because no settings file can exist under the blocker to load it
    // from.
    stores.settings->set(kCursorCookieKey, "from-file");
    auto written = writeSetting(*stores.settings, credentials, kCursorCookieKey, kSecret);
    // The write reports failure although the cookie reached the credential store: the part that
    // failed is saving the file without its old copy.
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error().message, Not(HasSubstr(kSecret)));
    EXPECT_THAT(written.error().message, HasSubstr("settings.json"));
    // The cookie itself is stored and the file's copy is gone from memory.
    EXPECT_EQ(readSettings(*stores.settings, credentials).cursorCookie, kSecret);
}

TEST_F(SettingsTest, WriteSettingRefusesUnknownKeysAndNonTextValues) {
    start();
    struct Case {
        const char* key;
        Json value;
        const char* says;
    };
    // Null is refused for the theme and the switch, whereas for a budget it means removal. The
    // cookie case wraps the secret in an array to check that a refused value is not quoted in the
    // error.
    const std::vector<Case> cases = {
        {"colour", "red", "colour"},
        {"", "x", "no such setting"},
        {kThemeKey, 3, "not a text"},
        {kThemeKey, nullptr, "not a text"},
        {kCursorCookieKey, Json::array({kSecret}), "not a text"},
        {kKeepDeletedLogsKey, "false", "not true or false"},
        {kKeepDeletedLogsKey, nullptr, "not true or false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto written = writeSetting(*stores.settings, credentials, c.key, c.value);
        ASSERT_FALSE(written);
        EXPECT_THAT(written.error().message, HasSubstr(c.says));
        EXPECT_THAT(written.error().message, Not(HasSubstr(kSecret)));
    }
    // Checked once after all the cases: a refused write must leave nothing behind in the settings
    // or in the credential store.
    EXPECT_TRUE(stores.settings->keys().empty());
    EXPECT_EQ(credentials.read().value(), std::nullopt);
}

TEST_F(SettingsTest, BudgetsAreNumbersInTheFileAndNullRemovesOne) {
    start();
    EXPECT_EQ(readBudgets(*stores.settings), core::Budgets{});
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kDailyBudgetKey, 40));
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kMonthlyBudgetKey, 412.8));
    EXPECT_EQ(readBudgets(*stores.settings), (core::Budgets{40.0, 412.8}));
    timer->advance(100ms);
    EXPECT_EQ(readFile(settingsFile()),
              "{\n  \"dailyBudgetUSD\": 40,\n  \"monthlyBudgetUSD\": 412.8\n}");
    // Reads the file rather than the open store, so it can only agree once the timer has let the
    // save happen.
    EXPECT_EQ(readBudgetsFromFile(settingsFile()), (core::Budgets{40.0, 412.8}));

    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kDailyBudgetKey, nullptr));
    EXPECT_EQ(readBudgets(*stores.settings), (core::Budgets{std::nullopt, 412.8}));
    // Two budgets set and one removed make three reports; the removal is told from a new value by
    // exists being false.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[2].key, kDailyBudgetKey);
    EXPECT_FALSE(changes[2].exists);
    // Removing a budget that is not set changes nothing.
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kDailyBudgetKey, nullptr));
    timer->advance(100ms);
    EXPECT_EQ(readFile(settingsFile()), "{\n  \"monthlyBudgetUSD\": 412.8\n}");
}

// On unless the file says false, in the store and read from the file alike.
TEST_F(SettingsTest, KeepingUsageOfDeletedLogsIsOnUnlessTurnedOff) {
    // Only a literal false turns it off. Values that look like a no, such as "no" or 0, have the
    // wrong type and leave it on, so a slip in a hand-edited file does not drop usage.
    const struct {
        const char* file;
        bool keep;
    } cases[] = {
        {"{}", true},
        {R"({"keepDeletedLogs": true})", true},
        {R"({"keepDeletedLogs": false})", false},
        {R"({"keepDeletedLogs": "no"})", true},
        {R"({"keepDeletedLogs": 0})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        registry.reset();
        writeFile(settingsFile(), c.file);
        EXPECT_EQ(readKeepDeletedLogsFromFile(settingsFile()), c.keep);
        start();
        EXPECT_EQ(readKeepDeletedLogs(*stores.settings), c.keep);
    }
    // A missing file gives the same answer as an empty one.
    EXPECT_TRUE(readKeepDeletedLogsFromFile(dataDir / "missing.json"));
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kKeepDeletedLogsKey, false));
    EXPECT_FALSE(readKeepDeletedLogs(*stores.settings));
    timer->advance(100ms);
    EXPECT_EQ(readFile(settingsFile()), "{\n  \"keepDeletedLogs\": false\n}");
}

TEST_F(SettingsTest, BudgetsThatAreNoBudgetsAreRefusedAndReadAsNone) {
    start();
    // The limits show in the numbers: 0 and -3 are not above zero, and 12.345 has three decimals
    // where 412.8 in the test above passes with one.
    const struct {
        Json value;
        const char* says;
    } cases[] = {
        {0, "cannot write setting dailyBudgetUSD: a budget must be more than $0"},
        {-3, "more than $0"},
        {12.345, "at most two decimals"},
        {"40", "not a text"},
        {true, "not boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        auto written = writeSetting(*stores.settings, credentials, kDailyBudgetKey, c.value);
        ASSERT_FALSE(written);
        EXPECT_THAT(written.error().message, HasSubstr(c.says));
        // Must be checked before the value is forced in below, or it would say nothing about the
        // refusal.
        EXPECT_FALSE(stores.settings->has(kDailyBudgetKey));
        // What a hand-edited file may hold instead reads as no budget.
        stores.settings->set(kDailyBudgetKey, c.value);
        EXPECT_EQ(readBudgets(*stores.settings).dailyUSD, std::nullopt);
        // Clears the forced value so that the next round's check for an absent key starts from an
        // empty store.
        stores.settings->remove(kDailyBudgetKey);
    }
    writeFile(settingsFile(), R"({"dailyBudgetUSD": -1, "monthlyBudgetUSD": "400"})");
    // The file is changed beneath the open store, so this covers the reader that goes to the file
    // itself. The negative number and the text each read as unset, which leaves default budgets.
    EXPECT_EQ(readBudgetsFromFile(settingsFile()), core::Budgets{});
    EXPECT_EQ(readBudgetsFromFile(dataDir / "missing.json"), core::Budgets{});
}

TEST_F(SettingsTest, ToolsLeftOutAreAListOfToolsWithLogs) {
    start();
    EXPECT_TRUE(readLeftOutTools(*stores.settings).empty());
    // Stored in table order, each once.
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kLeftOutToolsKey,
                             Json::array({"gemini", "claude", "gemini"})));
    // Gemini, Claude, Gemini went in; Claude, Gemini comes out, sorted and without the repeat.
    EXPECT_EQ(readLeftOutTools(*stores.settings),
              (std::vector<core::ToolId>{core::ToolId::Claude, core::ToolId::Gemini}));
    timer->advance(100ms);
    EXPECT_EQ(readFile(settingsFile()),
              "{\n  \"leftOutTools\": [\n    \"claude\",\n    \"gemini\"\n  ]\n}");
    EXPECT_EQ(readLeftOutTools(settingsFile()),
              (std::vector<core::ToolId>{core::ToolId::Claude, core::ToolId::Gemini}));
    // Cursor keeps no logs; anything that is not a list of such tools is refused whole.
    for (const Json& value : {Json::array({"cursor"}), Json::array({"claude", 3}),
                              Json::array({"nosuchtool"}), Json("gemini"), Json(nullptr)}) {
        // One bad entry refuses the whole list, so Claude beside a 3 is not stored alone. Null is
        // refused too: the list is cleared with an empty array, as below.
        EXPECT_FALSE(writeSetting(*stores.settings, credentials, kLeftOutToolsKey, value)) << value;
    }
    ASSERT_TRUE(writeSetting(*stores.settings, credentials, kLeftOutToolsKey, Json::array()));
    EXPECT_TRUE(readLeftOutTools(*stores.settings).empty());
    // Read leniently: what names no tool with logs is passed over.
    writeFile(settingsFile(), R"({"leftOutTools": ["cursor", 7, "codex", "x"]})");
    // Unlike writing, reading keeps the good entries: of the four in the file only "codex" names a
    // tool with logs.
    EXPECT_EQ(readLeftOutTools(settingsFile()), (std::vector<core::ToolId>{core::ToolId::Codex}));
}

TEST_F(SettingsTest, StoresOpenWithTheirSavingModes) {
    start();
    stores.cache->set(kScanStateKey, Json::array());
    // Setting a cache value schedules no save, so the cache reaches the disk only by an explicit
    // save() or when the registry closes. A settings value starts the timer at once.
    EXPECT_EQ(timer->pending(), 0u);
    stores.settings->set(kThemeKey, "dark");
    EXPECT_EQ(timer->pending(), 1u);
    EXPECT_EQ(stores.settings->path(), settingsFile().string());
    EXPECT_EQ(stores.cache->path(), (dataDir / "cache.json").string());
    // A second open hands back the same stores.
    Stores again = openStores(*registry);
    EXPECT_EQ(again.settings, stores.settings);
    EXPECT_EQ(again.cache, stores.cache);
}

TEST_F(SettingsTest, CachedSnapshot) {
    start();
    stores.cache->set(kDataKey, nullptr);
    EXPECT_FALSE(readCachedSnapshot(*stores.cache));
    stores.cache->set(kDataKey, "not a snapshot");
    EXPECT_FALSE(readCachedSnapshot(*stores.cache));

    UsageSnapshot snapshot;
    snapshot.cursorStatus = core::CursorStatus::Ok;
    snapshot.lastRefresh = "2025-12-14T09:41:07.250Z";
    core::DailyRollup day;
    day.date = "2025-12-14";
    core::UsageTotals totals = core::emptyTotals();
    totals.inputTokens = 100;
    totals.costUSD = 0.125;
    day.byTool[core::ToolId::Claude] = totals;
    day.byModel["claude-sonnet-4-5"] = totals;
    day.byProject["zelk"] = totals;
    day.totalCostUSD = 0.125;
    day.totalTokens = 100;
    snapshot.rollups.push_back(day);
    // The empty middle text stands for an unknown value: it is left out of the stored JSON checked
    // below and comes back as empty.
    snapshot.cursorBilling = core::CursorBilling{"2026-03-05T10:00:00.000Z", "", 310};
    snapshot.cursorCompleteFrom = "2025-11-01";
    stores.cache->set(kDataKey, toJson(snapshot));
    ASSERT_TRUE(stores.cache->save());

    // Closing and reopening makes the comparison read the saved file, not the object still in
    // memory.
    registry.reset();
    start();
    EXPECT_EQ(readCachedSnapshot(*stores.cache), snapshot);
    const Json stored = *stores.cache->get(kDataKey);
    // The round trip alone would still pass if a field were renamed in writer and reader together;
    // these checks pin the stored names and forms that existing cache files rely on.
    EXPECT_EQ(stored.at("cursorStatus"), "ok");
    EXPECT_EQ(stored.at("lastRefresh"), "2025-12-14T09:41:07.250Z");
    EXPECT_EQ(stored.at("rollups").size(), 1u);
    EXPECT_EQ(stored.at("cursorBilling"),
              Json::parse(R"({"cycleStart":"2026-03-05T10:00:00.000Z","onDemandCents":310})"));
    EXPECT_EQ(stored.at("cursorCompleteFrom"), "2025-11-01");
}

TEST(UsageSnapshotJson, CursorStatusTexts) {
    const std::pair<core::CursorStatus, const char*> cases[] = {
        {core::CursorStatus::Ok, "ok"},
        {core::CursorStatus::Unauthorized, "unauthorized"},
        {core::CursorStatus::Blocked, "blocked"},
        {core::CursorStatus::Unsupported, "unsupported"},
        {core::CursorStatus::Error, "error"},
        {core::CursorStatus::Disabled, "disabled"},
    };
    for (const auto& [status, text] : cases) {
        UsageSnapshot snapshot;
        snapshot.cursorStatus = status;
        const Json json = toJson(snapshot);
        EXPECT_EQ(json.at("cursorStatus"), text);
        // Checked in both directions, since the text is what the cache file keeps between runs.
        EXPECT_EQ(usageSnapshotFromJson(json)->cursorStatus, status) << text;
    }
    // Anything else reads as no Cursor at all.
    for (const char* other : {"OK", "", "expired"}) {
        const auto read = usageSnapshotFromJson(Json{{"cursorStatus", other}});
        // The match is exact, so "OK" in capitals is unknown too. An object with no other field
        // still reads as a snapshot.
        EXPECT_EQ(read->cursorStatus, core::CursorStatus::Disabled) << other;
    }
}

TEST_F(SettingsTest, AddedLogFoldersAreKeptInTheSettingsFile) {
    start();
    const std::string home = "/home/u";
    // Stands in for the file system, so the paths need not exist on the machine running the test;
    // only "/gone" counts as missing.
    auto isFolder = [](const std::string& path) { return path != "/gone"; };
    using core::ToolId;
    struct Step {
        const char* what;
        ToolId tool;
        const char* folder;
        const char* answer; // the normal form, or a part of the error
        bool ok;
    };
    // The steps share one store and run in order. The first turns "~/old/projects/" into
    // "/home/u/old/projects" by filling in the home folder and dropping the last slash, so the
    // third names the same folder and succeeds without adding it twice.
    const Step steps[] = {
        {"a path from the home folder", ToolId::Claude, "~/old/projects/", "/home/u/old/projects",
         true},
        {"an absolute path", ToolId::Codex, "/mnt/codex", "/mnt/codex", true},
        {"the same folder again", ToolId::Claude, "/home/u/old/projects", "/home/u/old/projects",
         true},
        {"a relative path", ToolId::Claude, "old", "whole path", false},
        {"nothing there", ToolId::Codex, "/gone", "no folder there", false},
        {"a tool without logs", ToolId::Cursor, "/mnt", "has no logs", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        auto added = addLogFolder(*stores.settings, home, step.tool, step.folder, isFolder);
        ASSERT_EQ(added.ok(), step.ok);
        if (step.ok) {
            EXPECT_EQ(*added, step.answer);
        } else {
            EXPECT_THAT(added.error().message, HasSubstr(step.answer));
        }
    }
    // Six steps leave two entries: one was a repeat and three were refused.
    EXPECT_EQ(readAddedLogFolders(*stores.settings, home),
              (core::AddedLogFolders{{ToolId::Claude, "/home/u/old/projects"},
                                     {ToolId::Codex, "/mnt/codex"}}));
    timer->advance(100ms);
    EXPECT_EQ(
        readFile(settingsFile()),
        "{\n  \"extraLogFolders\": {\n    \"claude\": [\n      \"/home/u/old/projects\"\n    ],"
        "\n    \"codex\": [\n      \"/mnt/codex\"\n    ]\n  }\n}");
    EXPECT_EQ(readAddedLogFolders(settingsFile(), home),
              readAddedLogFolders(*stores.settings, home));

    // The folder is given in its "~" form but stored in full, so removal has to normalise the path
    // as adding does.
    ASSERT_TRUE(removeLogFolder(*stores.settings, home, ToolId::Claude, "~/old/projects"));
    // Removing a folder that was never added counts as success and leaves the list as it is.
    ASSERT_TRUE(removeLogFolder(*stores.settings, home, ToolId::Claude, "/never/added"));
    EXPECT_EQ(readAddedLogFolders(*stores.settings, home),
              (core::AddedLogFolders{{ToolId::Codex, "/mnt/codex"}}));
    EXPECT_TRUE(readAddedLogFolders(temp.path() / "missing.json", home).empty());
}

} // namespace
} // namespace zelk::engine
