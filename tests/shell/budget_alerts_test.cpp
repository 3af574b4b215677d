// Budget alerts end to end on the simulated desktop: the refresh engine on a fake clock, the
// real store files in a temporary data folder (a restart reads them back from disk), the
// settings written as the page writes them, and the notifications the platform shows.

#include "../support/fake_engine_timer.hpp"
#include "../support/temp_dir.hpp"
#include "zelk/core/date_key.hpp"
#include "zelk/engine/credential_store.hpp"
#include "zelk/engine/event_bus.hpp"
#include "zelk/engine/refresh_engine.hpp"
#include "zelk/engine/settings.hpp"
#include "zelk/platform/sim/sim_platform.hpp"
#include "zelk/shell/alert_notifications.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

namespace zelk::shell {
namespace {

using core::Json;

constexpr double kDayMs = 86'400'000;
// 2025-03-30T10:00:00Z; the test runs in UTC.
constexpr double kMarch30 = 1743328800000.0;

class BudgetAlertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        start();
    }
    void TearDown() override { shutDown(); }

    // The application as it starts: stores read from the data folder, then the engine.
    void start() {
        registry = std::make_unique<engine::StoreRegistry>(
            temp.path(), [this](const engine::StoreChange& change) {
                if (change.path.ends_with(engine::kSettingsFile)) {
                    bus.emit(engine::kStoreChanged, engine::toJson(change));
                }
            });
        stores = engine::openStores(*registry);
        engine::RefreshDependencies deps;
        deps.openCache = [this]() -> core::Result<std::shared_ptr<engine::JsonStore>> {
            return stores.cache;
        };
        deps.readCookie = []() -> core::Result<std::string> { return std::string(); };
        deps.refreshPrices = [](bool) {};
        deps.scanLogs = [this](core::ScanState&) -> core::Result<core::ScanResult> {
            std::lock_guard lock(mutex);
            core::ScanResult result;
            result.others.push_back({core::ToolId::Claude, std::nullopt, usage});
            // As the scanner: new figures come with a changed state.
            result.changed = !returned || *returned != usage;
            returned = usage;
            return result;
        };
        deps.fetchCursor = [](const std::string&) {
            return core::CursorFetchResult{core::CursorStatus::Ok, {}};
        };
        deps.setTitle = [this](const std::string& title) -> core::Result<void> {
            std::lock_guard lock(mutex);
            titles.push_back(title);
            return {};
        };
        deps.readBudgets = [this] { return engine::readBudgets(*stores.settings); };
        deps.notify = [this](const core::BudgetAlert& alert) {
            notifyOnMainThread(desktop, alert, [](const std::string&) {});
        };
        deps.bus = &bus;
        deps.timer = timer;
        deps.log = [](const std::string& line) { ADD_FAILURE() << line; };
        refresh = std::make_unique<engine::RefreshEngine>(std::move(deps));
        refresh->start();
        settle();
    }

    // Quit: the engine stops, every store is written; the next start reads them again.
    void shutDown() {
        if (refresh) {
            refresh->stop();
            refresh.reset();
        }
        stores = {};
        registry.reset();
    }
    void restart() {
        shutDown();
        start();
    }

    // Waits until the engine sleeps again, then lets the main thread show what was posted.
    void settle() {
        ASSERT_TRUE(timer->waitForIdle());
        desktop.runPending();
    }

    // The logs now hold `cost` dollars on the day `ms` falls on; a minute later a pass runs.
    void spend(double ms, double cost) {
        {
            std::lock_guard lock(mutex);
            usage[core::toDateKey(ms)]["claude-sonnet-4-5"].costUSD = cost;
        }
        timer->advanceTo(std::max(ms, timer->nowMs() + engine::kRefreshIntervalMs));
        settle();
    }

    void setBudget(const char* key, const Json& value) {
        engine::MemoryCredentialStore credentials;
        ASSERT_TRUE(engine::writeSetting(*stores.settings, credentials, key, value));
        settle(); // the change alone makes a pass
    }

    std::vector<std::string> shownTitles() {
        std::vector<std::string> shown;
        for (const auto& notification : desktop.notifications()) {
            shown.push_back(notification.title);
        }
        return shown;
    }
    std::string lastTitle() {
        std::lock_guard lock(mutex);
        return titles.empty() ? "" : titles.back();
    }

    zelk::testing::TempDir temp;
    platform::sim::SimPlatform desktop;
    engine::EventBus bus;
    std::shared_ptr<zelk::testing::FakeEngineTimer> timer =
        std::make_shared<zelk::testing::FakeEngineTimer>(kMarch30);
    std::unique_ptr<engine::StoreRegistry> registry;
    engine::Stores stores;
    std::unique_ptr<engine::RefreshEngine> refresh;

    std::mutex mutex;
    core::DayModelUsage usage;
    std::optional<core::DayModelUsage> returned; // by the last scan
    std::vector<std::string> titles;
};

TEST_F(BudgetAlertsTest, EachLineOnceADayAcrossRestarts) {
    setBudget(engine::kDailyBudgetKey, 40);
    spend(kMarch30, 31.99);
    spend(kMarch30, 33);
    const std::vector<std::string> at80 = {
        "Zelk: $33.00 today \u2014 82% of your $40 daily budget"};
    EXPECT_EQ(shownTitles(), at80);
    EXPECT_EQ(lastTitle(), "$33.00");
    ASSERT_EQ(desktop.notifications().size(), 1u);
    // $33 over 30 of 31 days.
    EXPECT_EQ(desktop.notifications()[0].body, "On pace for $34.10 this month.");
    EXPECT_EQ(desktop.notifications()[0].tag, "zelk-budget-daily-2025-03-30-80");

    restart();
    spend(kMarch30, 35);
    EXPECT_EQ(shownTitles(), at80) << "a restart repeats nothing";

    spend(kMarch30, 41.2);
    restart();
    spend(kMarch30, 45);
    const std::vector<std::string> at100 = {at80[0],
                                            "Zelk: $41.20 today \u2014 over your $40 daily budget"};
    EXPECT_EQ(shownTitles(), at100);
    EXPECT_EQ(lastTitle(), "$45.00 !");

    // The next day starts afresh: under the line, then over both at once (one alert).
    spend(kMarch30 + kDayMs, 3);
    EXPECT_EQ(lastTitle(), "$3.00");
    spend(kMarch30 + kDayMs, 40);
    restart();
    EXPECT_EQ(shownTitles(),
              (std::vector<std::string>{at100[0], at100[1],
                                        "Zelk: $40.00 today \u2014 at your $40 daily budget"}));
    EXPECT_EQ(lastTitle(), "$40.00 !");
}

TEST_F(BudgetAlertsTest, EachLineOnceAMonth) {
    setBudget(engine::kMonthlyBudgetKey, 100);
    spend(kMarch30, 50);
    spend(kMarch30 + kDayMs, 30); // $80 in March
    restart();
    spend(kMarch30 + kDayMs, 35);     // $85
    spend(kMarch30 + 2 * kDayMs, 20); // April 1st: $20, a new month
    spend(kMarch30 + 3 * kDayMs, 60); // $80 in April
    EXPECT_EQ(shownTitles(),
              (std::vector<std::string>{
                  "Zelk: $80.00 this month \u2014 80% of your $100 monthly budget",
                  "Zelk: $80.00 this month \u2014 80% of your $100 monthly budget"}));
    EXPECT_EQ(desktop.notifications()[1].tag, "zelk-budget-monthly-2025-04-80");
    // $80 over 2 of 30 days.
    EXPECT_EQ(desktop.notifications()[1].body, "On pace for $1200.00 this month.");
    EXPECT_EQ(lastTitle(), "$60.00");
}

TEST_F(BudgetAlertsTest, ARaisedOrRemovedBudgetTakesEffectAtOnce) {
    setBudget(engine::kDailyBudgetKey, 40);
    spend(kMarch30, 41);
    EXPECT_EQ(lastTitle(), "$41.00 !");
    ASSERT_EQ(desktop.notifications().size(), 1u);

    // Raised: the mark goes with the pass the change itself starts, and the new lines alert.
    setBudget(engine::kDailyBudgetKey, 60);
    EXPECT_EQ(lastTitle(), "$41.00");
    spend(kMarch30, 49);
    EXPECT_EQ(shownTitles().back(), "Zelk: $49.00 today \u2014 81% of your $60 daily budget");

    // Removed: no mark and no alert, however much is spent.
    setBudget(engine::kDailyBudgetKey, nullptr);
    spend(kMarch30, 90);
    EXPECT_EQ(lastTitle(), "$90.00");
    EXPECT_EQ(desktop.notifications().size(), 2u);
    EXPECT_FALSE(stores.settings->has(engine::kDailyBudgetKey));
}

TEST_F(BudgetAlertsTest, APlatformWithoutNotificationsIsReportedAndNotAskedAgain) {
    std::vector<std::string> lines;
    core::BudgetAlert alert;
    alert.title = "Zelk: $41.20 today \u2014 over your $40 daily budget";
    alert.tag = "zelk-budget-daily-2025-03-30-100";
    desktop.fail("notify");
    notifyOnMainThread(desktop, alert, [&](const std::string& line) { lines.push_back(line); });
    EXPECT_TRUE(lines.empty()) << "shown on the main thread only";
    desktop.runPending();
    EXPECT_EQ(lines, (std::vector<std::string>{"zelk: notify failed (simulated)"}));
    EXPECT_EQ(desktop.calls().back(), "notify(zelk-budget-daily-2025-03-30-100)");
}

} // namespace
} // namespace zelk::shell
