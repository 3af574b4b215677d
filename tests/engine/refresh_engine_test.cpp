// The refresh engine driven by a fake clock: whole minutes pass in microseconds.

#include "../support/fake_engine_timer.hpp"
#include "zelk/engine/refresh_engine.hpp"
#include "zelk/engine/snapshot.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <utility>

namespace zelk::engine {
namespace {

using namespace std::chrono_literals;
using core::Json;

// 2025-12-14T09:41:07.250Z
constexpr double kStart = 1765705267250.0;
constexpr const char* kToday = "2025-12-14";

class FakeTimer final : public zelk::testing::FakeEngineTimer {
public:
    FakeTimer() : FakeEngineTimer(kStart) {}
};

class FakeStore final : public JsonStore {
public:
    const std::string& path() const override { return path_; }
    std::int64_t resourceId() const override { return 7; }
    std::optional<Json> get(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        auto found = values_.find(key);
        if (found == values_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    bool has(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        return values_.contains(key);
    }
    void set(const std::string& key, Json value) override {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
    }
    bool remove(const std::string& key) override {
        std::lock_guard lock(mutex_);
        return values_.erase(key) > 0;
    }
    std::vector<std::string> keys() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [key, value] : values_) {
            out.push_back(key);
        }
        return out;
    }
    core::Result<void> save() override {
        std::lock_guard lock(mutex_);
        if (failSaves_) {
            return core::Error{"cannot write " + path_ + ": disk full"};
        }
        ++saves_;
        disk_ = values_;
        return {};
    }

    void failSaves(bool fail) {
        std::lock_guard lock(mutex_);
        failSaves_ = fail;
    }
    int saves() const {
        std::lock_guard lock(mutex_);
        return saves_;
    }
    // What the last successful save wrote.
    std::map<std::string, Json> disk() const {
        std::lock_guard lock(mutex_);
        return disk_;
    }

private:
    mutable std::mutex mutex_;
    std::string path_ = "/data/cache.json";
    std::map<std::string, Json> values_;
    std::map<std::string, Json> disk_;
    bool failSaves_ = false;
    int saves_ = 0;
};

core::DayModelUsage dayTable(const std::string& date, const std::string& model, double cost,
                             double inputTokens = 100) {
    core::UsageTotals totals;
    totals.inputTokens = inputTokens;
    totals.costUSD = cost;
    return {{date, {{model, totals}}}};
}

// Holds a pass inside its scan until the test lets it go.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        entered_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        closed_ = false;
        cv_.notify_all();
    }
    bool waitEntered() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return entered_; });
    }
    void pass() {
        std::unique_lock lock(mutex_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return !closed_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
    bool entered_ = false;
};

class RefreshEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        bus.listen(kRollupsUpdated, [this](const std::string&, const Json& payload) {
            std::lock_guard lock(mutex);
            snapshots.push_back(payload);
        });
    }

    void TearDown() override { stopEngine(); }

    void stopEngine() {
        gate.open();
        if (engine) {
            engine->stop();
        }
    }

    // A fresh engine world for the next case of a table.
    void reset() {
        stopEngine();
        engine.reset();
        timer = std::make_shared<FakeTimer>();
        store = std::make_shared<FakeStore>();
        failStep.clear();
        cookie.clear();
        cursorAnswer = {core::CursorStatus::Ok, dayTable("2025-12-13", "auto", 2.5)};
        priceRefreshes = 0;
        priceForces.clear();
        priceStatus.reset();
        previousStates.clear();
        scanChanges = true;
        lastLogDays.reset();
        scanFile.reset();
        besideLogs.reset();
        othersChanged = false;
        scanFileReads = 0;
        scanSaves.clear();
        scanSavedBeforeCache.clear();
        cursorCookies.clear();
        titles.clear();
        logLines.clear();
        budgets = {};
        alerts.clear();
        snapshots.clear();
        memoryReturns.clear();
        saveProblem.reset();
    }

    RefreshDependencies deps() {
        RefreshDependencies d;
        d.openCache = [this]() -> core::Result<std::shared_ptr<JsonStore>> {
            if (failStep == "openCache") {
                return core::Error{"cannot open cache.json"};
            }
            return std::shared_ptr<JsonStore>(store);
        };
        d.readCookie = [this]() -> core::Result<std::string> {
            std::lock_guard lock(mutex);
            if (failStep == "readCookie") {
                return core::Error{"cannot read settings"};
            }
            return cookie;
        };
        d.refreshPrices = [this](bool force) {
            std::lock_guard lock(mutex);
            ++priceRefreshes;
            priceForces.push_back(force);
        };
        if (priceStatus) {
            d.priceStatus = [this] { return *priceStatus; };
        }
        d.scanLogs = [this](core::ScanState& previous) -> core::Result<core::ScanResult> {
            {
                std::lock_guard lock(mutex);
                previousStates.push_back(previous);
            }
            gate.pass();
            if (failStep == "scanLogs") {
                return core::Error{"home directory not resolvable"};
            }
            std::lock_guard lock(mutex);
            core::ScanResult result;
            core::ScanRecord record;
            record.tool = core::ToolId::Claude;
            record.size = 10 * previousStates.size();
            record.days = logDays;
            record.keys = std::vector<core::RequestKey>{};
            result.state.push_back({"/home/u/.claude/projects/a/s.jsonl", record});
            if (passRetained) {
                // As the scanner does: what is kept of deleted logs stays.
                for (const auto& [path, kept] : previous) {
                    if (kept.retained()) {
                        result.state.push_back({path, kept});
                    }
                }
            }
            if (besideLogs) {
                result.others.push_back(*besideLogs);
            }
            result.othersChanged = std::exchange(othersChanged, false);
            // As the scanner: new log figures come only with a changed state.
            result.changed = scanChanges || (lastLogDays && *lastLogDays != logDays);
            lastLogDays = logDays;
            return result;
        };
        d.loadScanState = [this] {
            std::lock_guard lock(mutex);
            ++scanFileReads;
            return scanFile;
        };
        d.saveScanState = [this](const core::ScanState& state) -> core::Result<void> {
            std::lock_guard lock(mutex);
            if (failStep == "saveScanState") {
                return core::Error{"cannot write scan-state.json: disk full"};
            }
            scanSaves.push_back(state);
            // The cache must not lose the only copy: it is saved after the scan state.
            scanSavedBeforeCache.push_back(store->saves());
            return {};
        };
        d.fetchCursor = [this](const std::string& sent) {
            std::lock_guard lock(mutex);
            cursorCookies.push_back(sent);
            return cursorAnswer;
        };
        d.setTitle = [this](const std::string& title) -> core::Result<void> {
            std::lock_guard lock(mutex);
            if (failStep == "setTitle") {
                return core::Error{"set_tray_title refused"};
            }
            titles.push_back(title);
            return {};
        };
        d.readBudgets = [this] {
            std::lock_guard lock(mutex);
            return budgets;
        };
        d.notify = [this](const core::BudgetAlert& alert) {
            std::lock_guard lock(mutex);
            alerts.push_back(alert.title);
        };
        d.saveProblem = [this] {
            std::lock_guard lock(mutex);
            return saveProblem;
        };
        d.returnFreeMemory = [this] {
            std::lock_guard lock(mutex);
            // Once the pass is over: its snapshot is out.
            memoryReturns.push_back(snapshots.size());
        };
        d.bus = &bus;
        d.timer = timer;
        d.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            logLines.push_back(line);
        };
        return d;
    }

    void startEngine() {
        engine = std::make_unique<RefreshEngine>(deps());
        engine->start();
        ASSERT_TRUE(timer->waitForIdle());
    }

    // Moves the clock to `ms` and waits until every pass this starts has ended.
    void advanceTo(double ms) {
        timer->advanceTo(ms);
        ASSERT_TRUE(timer->waitForIdle());
    }

    void requestAndSettle() {
        bus.emit(kRefreshRequested, Json::object());
        ASSERT_TRUE(timer->waitForIdle());
    }

    void setSaveProblem(std::optional<SaveProblem> problem) {
        std::lock_guard lock(mutex);
        saveProblem = std::move(problem);
    }

    std::size_t passes() {
        std::lock_guard lock(mutex);
        return previousStates.size();
    }
    Json lastSnapshot() {
        std::lock_guard lock(mutex);
        return snapshots.empty() ? Json() : snapshots.back();
    }
    double cursorCostIn(const Json& snapshot) {
        double cost = 0;
        for (const Json& rollup : snapshot.at("rollups")) {
            if (rollup.at("byTool").contains("cursor")) {
                cost += rollup.at("byTool").at("cursor").at("costUSD").get<double>();
            }
        }
        return cost;
    }

    std::mutex mutex;
    std::shared_ptr<FakeTimer> timer = std::make_shared<FakeTimer>();
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    EventBus bus;
    Gate gate;
    std::unique_ptr<RefreshEngine> engine;

    std::string failStep;
    std::string cookie;
    core::DayModelUsage logDays = dayTable(kToday, "claude-sonnet-4", 12.34);
    std::optional<core::DayModelUsage> lastLogDays; // what the last scan returned
    core::CursorFetchResult cursorAnswer{core::CursorStatus::Ok,
                                         dayTable("2025-12-13", "auto", 2.5)};

    int priceRefreshes = 0;
    std::vector<bool> priceForces;
    std::optional<core::PriceStatus> priceStatus;
    std::optional<SaveProblem> saveProblem;
    std::vector<core::ScanState> previousStates;
    bool scanChanges = true;
    std::optional<core::ScanState> scanFile;
    bool passRetained = false;
    // Usage read beside the logs (a tool's database), and whether the next pass finds it changed.
    std::optional<core::UsageSource> besideLogs;
    bool othersChanged = false;
    int scanFileReads = 0;
    std::vector<core::ScanState> scanSaves;
    std::vector<int> scanSavedBeforeCache; // cache saves made before each scan-state save
    std::vector<std::string> cursorCookies;
    std::vector<std::string> titles;
    std::vector<std::string> logLines;
    core::Budgets budgets;
    std::vector<std::string> alerts;
    std::vector<Json> snapshots;
    std::vector<std::size_t> memoryReturns; // snapshots published at each
};

TEST_F(RefreshEngineTest, FirstStartWithoutCacheOrCookiePublishesDisabledSnapshot) {
    startEngine();

    EXPECT_EQ(passes(), 1u);
    EXPECT_TRUE(previousStates.at(0).empty());
    EXPECT_EQ(priceRefreshes, 1);
    EXPECT_TRUE(cursorCookies.empty());
    EXPECT_EQ(titles, std::vector<std::string>{"$12.34"});
    ASSERT_EQ(snapshots.size(), 1u);
    const Json snapshot = lastSnapshot();
    EXPECT_EQ(snapshot.at("cursorStatus"), "disabled");
    EXPECT_EQ(snapshot.at("lastRefresh"), "2025-12-14T09:41:07.250Z");
    ASSERT_EQ(snapshot.at("rollups").size(), 1u);
    EXPECT_EQ(snapshot.at("rollups")[0].at("date"), kToday);

    EXPECT_EQ(store->saves(), 1);
    const auto disk = store->disk();
    EXPECT_EQ(disk.at("data"), snapshot);
    EXPECT_FALSE(disk.contains("scanState"));
    ASSERT_EQ(scanSaves.size(), 1u);
    ASSERT_EQ(scanSaves[0].size(), 1u);
    EXPECT_EQ(scanSaves[0][0].first, "/home/u/.claude/projects/a/s.jsonl");
    EXPECT_FALSE(disk.contains("cursorDays"));
    EXPECT_TRUE(logLines.empty());

    // The next tick scans with the state the first pass returned; the scan changed it, the
    // figures stay: only the scan state is written.
    advanceTo(kStart + 60'000);
    ASSERT_EQ(passes(), 2u);
    ASSERT_EQ(previousStates.at(1).size(), 1u);
    EXPECT_EQ(previousStates.at(1)[0].second.size, 10u);
    EXPECT_EQ(scanSaves.size(), 2u);
    EXPECT_EQ(store->saves(), 1);
    EXPECT_EQ(scanFileReads, 1);
}

// A pass writes only what changed: nothing when the logs and figures are as before (the
// snapshot's time alone does not count), the cache alone when only a figure changed.
TEST_F(RefreshEngineTest, PassesWriteOnlyWhatChanged) {
    startEngine();
    ASSERT_EQ(scanSaves.size(), 1u);
    ASSERT_EQ(store->saves(), 1);

    scanChanges = false;
    advanceTo(kStart + 60'000);
    advanceTo(kStart + 120'000);
    EXPECT_EQ(passes(), 3u);
    EXPECT_EQ(scanSaves.size(), 1u);
    EXPECT_EQ(store->saves(), 1);
    // What the pages read from memory is the latest snapshot, time included.
    EXPECT_EQ(store->get("data"), lastSnapshot());
    EXPECT_NE(store->disk().at("data"), lastSnapshot());

    // New figures in a log: its record and the figures are written.
    logDays = dayTable(kToday, "claude-sonnet-4", 20);
    advanceTo(kStart + 180'000);
    EXPECT_EQ(scanSaves.size(), 2u);
    EXPECT_EQ(store->saves(), 2);
    EXPECT_EQ(store->disk().at("data"), lastSnapshot());

    // Another key of the cache (the price bookkeeping, say) changing is written too.
    store->set("priceChecks", Json{{"lastAttemptMs", 1}});
    advanceTo(kStart + 240'000);
    EXPECT_EQ(store->saves(), 3);
    EXPECT_EQ(store->disk().at("priceChecks"), (Json{{"lastAttemptMs", 1}}));

    // A failed scan-state save is tried again by the next pass, and the pass fails.
    scanChanges = true;
    failStep = "saveScanState";
    advanceTo(kStart + 300'000);
    EXPECT_EQ(logLines.size(), 1u);
    failStep.clear();
    scanChanges = false;
    advanceTo(kStart + 360'000);
    EXPECT_EQ(scanSaves.size(), 3u);
}

// A pass that read logs or made its figures anew leaves much freed memory behind, handed back
// once it is over; a pass over unchanged figures has none to give.
TEST_F(RefreshEngineTest, MemoryGoesBackAfterPassesThatReadLogsOrMadeTheFiguresAnew) {
    startEngine();
    EXPECT_EQ(memoryReturns, (std::vector<std::size_t>{1}));

    scanChanges = false;
    advanceTo(kStart + 60'000);
    advanceTo(kStart + 120'000);
    EXPECT_EQ(memoryReturns, (std::vector<std::size_t>{1}));

    logDays = dayTable(kToday, "claude-sonnet-4", 20); // a log changed
    advanceTo(kStart + 180'000);
    EXPECT_EQ(memoryReturns, (std::vector<std::size_t>{1, 4}));

    cookie = "token"; // Cursor's days join the figures
    requestAndSettle();
    EXPECT_EQ(memoryReturns, (std::vector<std::size_t>{1, 4, 5}));
    requestAndSettle(); // the same days again
    EXPECT_EQ(memoryReturns, (std::vector<std::size_t>{1, 4, 5}));
}

// A database beside the logs changing changes the figures though no log did; the scan state,
// which it is no part of, is not written again.
TEST_F(RefreshEngineTest, UsageBesideTheLogsChangingRemakesTheFigures) {
    startEngine();
    scanChanges = false;
    advanceTo(kStart + 60'000);
    besideLogs = core::UsageSource{core::ToolId::OpenCode, "web", dayTable(kToday, "gpt-5", 7)};
    othersChanged = true;
    advanceTo(kStart + 120'000);
    EXPECT_EQ(titles.back(), "$19.34");
    EXPECT_DOUBLE_EQ(lastSnapshot().at("rollups").back().at("byProject").at("web").at("costUSD"),
                     7);
    EXPECT_EQ(scanSaves.size(), 1u);
    EXPECT_EQ(store->disk().at("data"), lastSnapshot()); // new figures are saved
}

// The scan state's own file wins; an older cache's copy is taken over only when there is
// no such file, saved to its own file before the cache drops it.
TEST_F(RefreshEngineTest, ScanStateMovesOutOfAnOlderCache) {
    core::ScanRecord record;
    record.tool = core::ToolId::Codex;
    record.size = 42;
    record.mtimeMs = 1700000000000;
    record.days = dayTable("2025-12-01", "gpt-5", 1);
    const core::ScanState older{{"/home/u/.codex/sessions/r.jsonl", record}};
    core::ScanState own = older;
    own[0].second.size = 43;
    const struct {
        const char* what;
        std::optional<core::ScanState> file;
        const core::ScanState& expected;
        std::size_t scanSaves; // by a pass whose scan changed nothing
    } cases[] = {
        {"no file of its own: the cache's copy", std::nullopt, older, 1},
        {"a file of its own wins", own, own, 0},
    };
    for (const auto& c : cases) {
        reset();
        scanFile = c.file;
        scanChanges = false;
        store->set("scanState", core::toJson(older));
        startEngine();
        ASSERT_EQ(passes(), 1u) << c.what;
        EXPECT_EQ(previousStates.at(0), c.expected) << c.what;
        ASSERT_EQ(scanSaves.size(), c.scanSaves) << c.what;
        if (c.scanSaves > 0) {
            EXPECT_EQ(scanSavedBeforeCache.at(0), 0) << c.what;
        }
        EXPECT_EQ(store->saves(), 1) << c.what;
        EXPECT_FALSE(store->disk().contains("scanState")) << c.what;
        EXPECT_FALSE(store->has("scanState")) << c.what;
    }
}

TEST_F(RefreshEngineTest, FirstPassLoadsScanStateAndCursorDaysFromTheCache) {
    core::ScanRecord record;
    record.tool = core::ToolId::Codex;
    record.size = 42;
    record.mtimeMs = 1700000000000;
    record.days = dayTable("2025-12-01", "gpt-5", 1);
    const core::ScanState cached{{"/home/u/.codex/sessions/r.jsonl", record}};
    store->set("scanState", core::toJson(cached));
    store->set("cursorDays", core::toJson(dayTable("2025-12-10", "auto", 4)));

    startEngine();
    ASSERT_EQ(passes(), 1u);
    EXPECT_EQ(previousStates.at(0), cached);
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 4);
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "disabled");

    // Read once only: later passes go on from memory, not from the cache.
    store->set("scanState", Json());
    advanceTo(kStart + 60'000);
    ASSERT_EQ(previousStates.at(1).size(), 1u);
    EXPECT_EQ(previousStates.at(1)[0].first, "/home/u/.claude/projects/a/s.jsonl");
}

TEST_F(RefreshEngineTest, NullCacheValuesReadAsEmpty) {
    store->set("scanState", Json());
    store->set("cursorDays", Json());
    startEngine();
    ASSERT_EQ(passes(), 1u);
    EXPECT_TRUE(previousStates.at(0).empty());
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 0);
}

TEST_F(RefreshEngineTest, RequestsAndATickDuringOnePassGiveExactlyOneMorePass) {
    startEngine();
    ASSERT_EQ(passes(), 1u);

    gate.close();
    bus.emit(kRefreshRequested, Json::object());
    ASSERT_TRUE(gate.waitEntered());
    for (int i = 0; i < 3; ++i) {
        engine->requestRefresh();
    }
    timer->advanceTo(kStart + 61'000); // the first tick falls inside the pass
    gate.open();
    ASSERT_TRUE(timer->waitForIdle());
    EXPECT_EQ(passes(), 3u);
    EXPECT_EQ(snapshots.size(), 3u);

    // The schedule was not shifted by the long pass: the next tick is at +120 s.
    EXPECT_DOUBLE_EQ(timer->deadline(), kStart + 120'000);
    advanceTo(kStart + 119'999);
    EXPECT_EQ(passes(), 3u);
    advanceTo(kStart + 120'000);
    EXPECT_EQ(passes(), 4u);
}

TEST_F(RefreshEngineTest, RequestsForPricesAndRepricingReachTheNextPassOnly) {
    const struct {
        const char* payload;
        bool forcePrices;
        bool reprice;
    } cases[] = {
        {"{}", false, false},
        {R"({"prices": true})", true, false},
        {R"({"reprice": true})", false, true},
        {R"({"prices": true, "reprice": true})", true, true},
        {R"({"prices": "yes", "reprice": 1})", false, false},
        {"null", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        reset();
        startEngine();
        ASSERT_EQ(passes(), 1u);
        bus.emit(kRefreshRequested, Json::parse(c.payload));
        ASSERT_TRUE(timer->waitForIdle());
        ASSERT_EQ(passes(), 2u);
        EXPECT_EQ(priceForces, (std::vector<bool>{false, c.forcePrices}));
        // Repricing reads every log again: the scan starts from no state at all.
        EXPECT_EQ(previousStates.at(1).empty(), c.reprice);
        advanceTo(kStart + 60'000);
        EXPECT_EQ(priceForces.back(), false);
        EXPECT_FALSE(previousStates.back().empty());
    }
}

// Usage kept of a deleted log: in the snapshot's line, kept through a reprice (nothing could
// replace it), dropped by a request to forget it, which also has the live logs of its tool
// read again.
TEST_F(RefreshEngineTest, KeptUsageOfDeletedLogsSurvivesRepricingUntilForgotten) {
    core::ScanRecord gone;
    gone.tool = core::ToolId::Claude;
    gone.days = {{"2025-12-01", {{"claude-sonnet-4-5", {0, 0, 0, 0, 2.5, 0}}}},
                 {"2025-12-02", {{"claude-sonnet-4-5", {0, 0, 0, 0, 0.25, 0}}}}};
    gone.keys = std::vector{core::RequestKey::of("msg_1:req_1")};
    gone.retainedSinceMs = 1764763200000; // 2025-12-03T12:00:00Z
    core::ScanRecord live;
    live.tool = core::ToolId::Claude;
    live.keys = std::vector<core::RequestKey>{};
    scanFile = core::ScanState{{"/home/u/.claude/projects/a/gone.jsonl", gone},
                               {"/home/u/.claude/projects/a/s.jsonl", live}};
    passRetained = true;
    startEngine();
    EXPECT_EQ(lastSnapshot().at("retained"),
              Json::parse(R"({"costUSD": 2.75, "files": 1, "since": "2025-12-03"})"));
    EXPECT_EQ(usageSnapshotFromJson(lastSnapshot())->retained,
              (RetainedUsage{2.75, 1, "2025-12-03"}));

    bus.emit(kRefreshRequested, Json::parse(R"({"reprice": true})"));
    ASSERT_TRUE(timer->waitForIdle());
    ASSERT_EQ(previousStates.size(), 2u);
    EXPECT_EQ(previousStates[1],
              (core::ScanState{{"/home/u/.claude/projects/a/gone.jsonl", gone}}));
    EXPECT_TRUE(lastSnapshot().contains("retained"));

    // Nothing else changed: the save comes from the forgetting alone.
    scanChanges = false;
    const std::size_t saves = scanSaves.size();
    bus.emit(kRefreshRequested, Json::parse(R"({"forgetRetained": true})"));
    ASSERT_TRUE(timer->waitForIdle());
    ASSERT_EQ(previousStates.size(), 3u);
    EXPECT_TRUE(previousStates[2].empty());
    EXPECT_FALSE(lastSnapshot().contains("retained"));
    EXPECT_GT(scanSaves.size(), saves);
}

TEST_F(RefreshEngineTest, TheSnapshotSaysWhichPricesAreInUse) {
    startEngine();
    EXPECT_FALSE(lastSnapshot().contains("prices"));
    reset();
    priceStatus =
        core::PriceStatus{"download", "2025-12-13", "https://prices.example/p.json", "no network"};
    startEngine();
    EXPECT_EQ(lastSnapshot().at("prices"),
              Json::parse(R"({"origin": "https://prices.example/p.json", "problem": "no network",
                              "source": "download", "updated": "2025-12-13"})"));
    EXPECT_EQ(usageSnapshotFromJson(lastSnapshot())->prices, priceStatus);
}

TEST_F(RefreshEngineTest, CursorIsFetchedOnlyAfterItsSpacingUnlessARefreshIsRequested) {
    cookie = "  session-token ";
    startEngine();
    ASSERT_EQ(cursorCookies.size(), 1u);
    EXPECT_EQ(cursorCookies[0], "  session-token ");
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "ok");
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 2.5);
    EXPECT_EQ(store->disk().at("cursorDays"), core::toJson(cursorAnswer.days));

    // Ten ticks later the spacing is exactly 600,000 ms: not yet due.
    for (int tick = 1; tick <= 10; ++tick) {
        advanceTo(kStart + tick * 60'000.0);
    }
    EXPECT_EQ(cursorCookies.size(), 1u);
    advanceTo(kStart + 11 * 60'000.0);
    EXPECT_EQ(cursorCookies.size(), 2u);

    // A request forces a fetch well inside the spacing.
    timer->advanceTo(kStart + 11 * 60'000.0 + 5'000);
    requestAndSettle();
    EXPECT_EQ(cursorCookies.size(), 3u);
    // The force is consumed: the next tick does not fetch.
    advanceTo(kStart + 12 * 60'000.0);
    EXPECT_EQ(cursorCookies.size(), 3u);
}

// Over unchanged logs the figures are made again only when something else they show
// changed: Cursor's days or status; the time moves on every pass.
TEST_F(RefreshEngineTest, OverUnchangedLogsCursorChangesStillReachTheFigures) {
    startEngine();
    scanChanges = false;
    const Json first = lastSnapshot();
    advanceTo(kStart + 60'000);
    Json moved = first;
    moved["lastRefresh"] = "2025-12-14T09:42:07.250Z";
    EXPECT_EQ(lastSnapshot(), moved);

    cookie = "token";
    requestAndSettle();
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "ok");
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 2.5);

    cursorAnswer.days = dayTable("2025-12-13", "auto", 4);
    requestAndSettle();
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 4);

    cursorAnswer.status = core::CursorStatus::Unauthorized;
    requestAndSettle();
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "unauthorized");
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 4); // the last good figures stay
    EXPECT_EQ(titles.back(), "$12.34");
}

TEST_F(RefreshEngineTest, RefreshRequestWithoutCookieRunsAnOrdinaryPass) {
    startEngine();
    requestAndSettle();
    EXPECT_EQ(passes(), 2u);
    EXPECT_TRUE(cursorCookies.empty());
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "disabled");
}

TEST_F(RefreshEngineTest, ClearingTheCookieDisablesCursorButKeepsItsFigures) {
    cookie = "token";
    startEngine();
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "ok");

    {
        std::lock_guard lock(mutex);
        cookie.clear();
    }
    requestAndSettle();
    EXPECT_EQ(cursorCookies.size(), 1u);
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "disabled");
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 2.5);
    EXPECT_EQ(store->disk().at("cursorDays"), core::toJson(cursorAnswer.days));
}

TEST_F(RefreshEngineTest, FailedFetchesKeepTheLastGoodCursorFigures) {
    for (const auto& [status, text] : {std::pair{core::CursorStatus::Unauthorized, "unauthorized"},
                                       std::pair{core::CursorStatus::Error, "error"}}) {
        SCOPED_TRACE(text);
        reset();
        cookie = "token";
        startEngine();
        ASSERT_EQ(lastSnapshot().at("cursorStatus"), "ok");

        {
            std::lock_guard lock(mutex);
            cursorAnswer = {status, {}};
        }
        requestAndSettle();
        EXPECT_EQ(cursorCookies.size(), 2u);
        EXPECT_EQ(lastSnapshot().at("cursorStatus"), text);
        EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 2.5);
        EXPECT_EQ(store->disk().at("cursorDays"),
                  core::toJson(dayTable("2025-12-13", "auto", 2.5)));

        // A failed attempt still restarts the spacing.
        advanceTo(kStart + 60'000);
        EXPECT_EQ(cursorCookies.size(), 2u);
    }
}

TEST(CursorSpacingTest, DoublesFromTenMinutesToAtMostAnHour) {
    const std::pair<int, double> cases[] = {
        {0, 600'000},   {1, 1'200'000}, {2, 2'400'000},
        {3, 3'600'000}, {4, 3'600'000}, {60, 3'600'000},
    };
    for (const auto& [backOffs, spacing] : cases) {
        EXPECT_EQ(cursorSpacingMs(backOffs), spacing) << backOffs;
    }
}

TEST_F(RefreshEngineTest, SlowDownAnswersBackOffAndKeepTheLastGoodFigures) {
    cookie = "token";
    startEngine();
    ASSERT_EQ(cursorCookies.size(), 1u);
    {
        std::lock_guard lock(mutex);
        cursorAnswer = {core::CursorStatus::Error, {}};
        cursorAnswer.backOff = true;
    }
    // Fetches at tick 11 (600 s after the start), then 1200, 2400, 3600 and 3600 s after
    // each: ticks 32, 73, 134 and 195.
    std::vector<int> fetchedAt;
    for (int tick = 1; tick <= 200; ++tick) {
        const std::size_t before = cursorCookies.size();
        advanceTo(kStart + tick * 60'000.0);
        if (cursorCookies.size() != before) {
            fetchedAt.push_back(tick);
        }
    }
    EXPECT_EQ(fetchedAt, (std::vector<int>{11, 32, 73, 134, 195}));
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "error");
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 2.5);

    // The refresh button does not cut the wait short; a new cookie does.
    requestAndSettle();
    EXPECT_EQ(cursorCookies.size(), 6u);
    {
        std::lock_guard lock(mutex);
        cookie = "new-token";
        cursorAnswer = {core::CursorStatus::Ok, dayTable("2025-12-13", "auto", 4)};
    }
    requestAndSettle();
    ASSERT_EQ(cursorCookies.size(), 7u);
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "ok");
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 4);
    // A good answer brings the ten-minute spacing back: tick 200 fetched, so tick 211 does.
    for (int tick = 201; tick <= 211; ++tick) {
        advanceTo(kStart + tick * 60'000.0);
    }
    EXPECT_EQ(cursorCookies.size(), 8u);
}

TEST_F(RefreshEngineTest, AnAnswerWithoutEventsIsReportedOncePerShapeByItsMemberNames) {
    cookie = "secret-token";
    startEngine();
    {
        std::lock_guard lock(mutex);
        cursorAnswer = {core::CursorStatus::Unsupported, {}};
        cursorAnswer.memberNames = {"period", "totalCostCents"};
    }
    requestAndSettle();
    requestAndSettle();
    EXPECT_EQ(cursorCookies.size(), 3u);
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "unsupported");
    EXPECT_DOUBLE_EQ(cursorCostIn(lastSnapshot()), 2.5);
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            "Cursor answered without a list of usage events (top-level members: "
                            "period, totalCostCents); its last figures are kept"}));
    {
        std::lock_guard lock(mutex);
        cursorAnswer.memberNames = {};
    }
    requestAndSettle();
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_EQ(logLines[1], "Cursor answered without a list of usage events (top-level members: "
                           "none); its last figures are kept");
}

TEST_F(RefreshEngineTest, BillingAndCompletenessAreKeptPublishedAndRestored) {
    cookie = "token";
    {
        std::lock_guard lock(mutex);
        cursorAnswer.completeFrom = "2025-11-01";
        cursorAnswer.billing = core::CursorBilling{"2026-03-05T10:00:00.000Z", "", 310};
    }
    startEngine();
    const Json billing =
        Json::parse(R"({"cycleStart":"2026-03-05T10:00:00.000Z","onDemandCents":310})");
    EXPECT_EQ(lastSnapshot().at("cursorBilling"), billing);
    EXPECT_EQ(lastSnapshot().at("cursorCompleteFrom"), "2025-11-01");

    // A failed fetch without a summary keeps both.
    {
        std::lock_guard lock(mutex);
        cursorAnswer = {core::CursorStatus::Blocked, {}};
    }
    requestAndSettle();
    EXPECT_EQ(lastSnapshot().at("cursorStatus"), "blocked");
    EXPECT_EQ(lastSnapshot().at("cursorBilling"), billing);
    EXPECT_EQ(lastSnapshot().at("cursorCompleteFrom"), "2025-11-01");

    // A new engine reads them back from the cache.
    stopEngine();
    engine.reset();
    snapshots.clear();
    startEngine();
    EXPECT_EQ(lastSnapshot().at("cursorBilling"), billing);
    EXPECT_EQ(lastSnapshot().at("cursorCompleteFrom"), "2025-11-01");

    // A complete window clears the mark; a cleared cookie drops the billing cycle.
    {
        std::lock_guard lock(mutex);
        cursorAnswer = {core::CursorStatus::Ok, dayTable("2025-12-13", "auto", 2.5)};
    }
    requestAndSettle();
    EXPECT_FALSE(lastSnapshot().contains("cursorCompleteFrom"));
    EXPECT_EQ(lastSnapshot().at("cursorBilling"), billing);
    {
        std::lock_guard lock(mutex);
        cookie.clear();
    }
    requestAndSettle();
    EXPECT_FALSE(lastSnapshot().contains("cursorBilling"));
    EXPECT_EQ(store->disk().at("cursorBilling"), Json(nullptr));
}

TEST_F(RefreshEngineTest, AFailingCacheWriteStillPublishesAndSaysWhyUntilTheNextPassWrites) {
    startEngine();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_FALSE(lastSnapshot().contains("saveProblem"));

    logDays = dayTable(kToday, "claude-sonnet-4", 20); // new figures, to be written
    store->failSaves(true);
    setSaveProblem(SaveProblem{"/data", "No space left on device"});
    logDays = dayTable(kToday, "claude-sonnet-4", 20.5);
    advanceTo(kStart + 60'000);
    EXPECT_EQ(passes(), 2u);
    // The figures of this pass reach the title and the pages from memory.
    EXPECT_EQ(titles, (std::vector<std::string>{"$12.34", "$20.50"}));
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(lastSnapshot().at("saveProblem"),
              (Json{{"folder", "/data"}, {"reason", "No space left on device"}}));
    EXPECT_EQ(lastSnapshot().at("lastRefresh"), "2025-12-14T09:42:07.250Z");
    EXPECT_EQ(store->get("data"), lastSnapshot());
    EXPECT_EQ(store->disk().at("data").at("lastRefresh"), "2025-12-14T09:41:07.250Z");
    // The store tells of its failures; the pass itself did not fail.
    EXPECT_TRUE(logLines.empty());

    store->failSaves(false);
    setSaveProblem(std::nullopt);
    advanceTo(kStart + 120'000);
    EXPECT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(titles.size(), 3u);
    EXPECT_FALSE(lastSnapshot().contains("saveProblem"));
    EXPECT_EQ(store->disk().at("data").at("lastRefresh"), "2025-12-14T09:43:07.250Z");
    EXPECT_EQ(store->disk().at("data"), lastSnapshot());
}

TEST_F(RefreshEngineTest, AFailingStepFailsThePassWithItsError) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"openCache", "refresh tick failed: cannot open cache.json"},
        {"readCookie", "refresh tick failed: cannot read settings"},
        {"scanLogs", "refresh tick failed: home directory not resolvable"},
        {"setTitle", "refresh tick failed: set_tray_title refused"},
    };
    for (const auto& [step, message] : cases) {
        SCOPED_TRACE(step);
        reset();
        failStep = step;
        startEngine();
        EXPECT_TRUE(snapshots.empty());
        EXPECT_TRUE(titles.empty());
        EXPECT_EQ(logLines, std::vector<std::string>{message});

        failStep.clear();
        advanceTo(kStart + 60'000);
        EXPECT_EQ(snapshots.size(), 1u);
        EXPECT_EQ(logLines.size(), 1u);
    }
}

TEST_F(RefreshEngineTest, TitleIsTodaysTotalAndZeroOnADayWithoutUsage) {
    startEngine();
    EXPECT_EQ(titles.back(), "$12.34");
    // After midnight the next pass puts the new day's total into the title.
    advanceTo(kStart + 15 * 3600'000.0);
    EXPECT_EQ(titles.back(), "$0.00");
}

TEST_F(RefreshEngineTest, ABudgetAlertGoesOutOnlyOnceItIsSavedAsSent) {
    budgets.dailyUSD = 12;
    store->failSaves(true);
    startEngine();
    // Today's $12.34 is over the $12 line, but nothing is saved: no alert yet, while the
    // title stays true.
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(titles, std::vector<std::string>{"$12.34 !"});

    store->failSaves(false);
    advanceTo(kStart + 60'000);
    EXPECT_EQ(alerts,
              std::vector<std::string>{"Zelk: $12.34 today \u2014 over your $12 daily budget"});
    EXPECT_EQ(titles.back(), "$12.34 !");
    EXPECT_EQ(store->disk().at("budgetAlerts"),
              Json::parse(R"({"daily": {"lines": [{"budgetUSD": 12, "percent": 80},
                                                  {"budgetUSD": 12, "percent": 100}],
                                        "period": "2025-12-14"},
                              "monthly": {"lines": [], "period": ""}})"));
    advanceTo(kStart + 120'000);
    EXPECT_EQ(alerts.size(), 1u);

    // A settings change of a budget makes a plain pass at once, without asking Cursor.
    cookie = "c";
    requestAndSettle();
    const auto fetches = cursorCookies.size();
    const auto before = passes();
    budgets.dailyUSD.reset();
    bus.emit(kStoreChanged, Json{{"key", "dailyBudgetUSD"}, {"exists", false}, {"value", nullptr}});
    ASSERT_TRUE(timer->waitForIdle());
    EXPECT_EQ(passes(), before + 1);
    EXPECT_EQ(cursorCookies.size(), fetches);
    EXPECT_EQ(titles.back(), "$12.34");
    // Other settings make no pass.
    bus.emit(kStoreChanged, Json{{"key", "theme"}, {"exists", true}, {"value", "dark"}});
    ASSERT_TRUE(timer->waitForIdle());
    EXPECT_EQ(passes(), before + 1);
}

TEST_F(RefreshEngineTest, StopDuringAPassLetsItFinishAndPublish) {
    gate.close();
    engine = std::make_unique<RefreshEngine>(deps());
    engine->start();
    ASSERT_TRUE(gate.waitEntered());

    auto stopped = std::async(std::launch::async, [this] { engine->stop(); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    gate.open();
    stopped.get();

    EXPECT_EQ(passes(), 1u);
    EXPECT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(titles.size(), 1u);
    EXPECT_EQ(store->saves(), 1);

    // Stopped: neither requests nor ticks begin a pass.
    bus.emit(kRefreshRequested, Json::object());
    engine->requestRefresh();
    timer->advanceTo(kStart + 600'000);
    EXPECT_EQ(passes(), 1u);
}

TEST_F(RefreshEngineTest, PassPendingAtStopStillRunsOnce) {
    gate.close();
    engine = std::make_unique<RefreshEngine>(deps());
    engine->start();
    ASSERT_TRUE(gate.waitEntered());
    engine->requestRefresh();
    engine->requestRefresh();

    auto stopped = std::async(std::launch::async, [this] { engine->stop(); });
    gate.open();
    stopped.get();
    EXPECT_EQ(passes(), 2u);
    EXPECT_EQ(snapshots.size(), 2u);
}

} // namespace
} // namespace zelk::engine
