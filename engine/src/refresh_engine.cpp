#include "zelk/engine/refresh_engine.hpp"

#include "zelk/core/date_key.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/money.hpp"
#include "zelk/core/rollups.hpp"
#include "zelk/engine/settings.hpp"
#include "zelk/engine/snapshot.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <utility>

namespace zelk::engine {

namespace {

class SystemEngineTimer final : public EngineTimer {
public:
    double nowMs() override {
        using namespace std::chrono;
        // Whole milliseconds: instants are sent on as decimal digits.
        return static_cast<double>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }

    void waitUntil(double deadlineMs) override {
        std::unique_lock lock(mutex_);
        while (!woken_) {
            const double remaining = deadlineMs - nowMs();
            if (remaining <= 0) {
                break;
            }
            // Short slices, so that a wall-clock jump or a machine waking from sleep is
            // noticed within a second rather than at the end of the old wait.
            const auto slice = std::chrono::milliseconds(
                static_cast<std::int64_t>(std::min(remaining, 1000.0)) + 1);
            cv_.wait_for(lock, slice);
        }
        woken_ = false;
    }

    void wake() override {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

// The first tick of the fixed schedule that lies after `now`.
double nextTickAfter(double tick, double now) {
    if (tick > now) {
        return tick;
    }
    const double missed = std::floor((now - tick) / kRefreshIntervalMs) + 1;
    return tick + missed * kRefreshIntervalMs;
}

} // namespace

RefreshRequest refreshRequestFromJson(const Json& payload) {
    RefreshRequest request;
    if (payload.is_object()) {
        const auto flag = [&](const char* key) {
            auto it = payload.find(key);
            return it != payload.end() && it->is_boolean() && it->get<bool>();
        };
        request.prices = flag("prices");
        request.reprice = flag("reprice");
    }
    return request;
}

std::unique_ptr<EngineTimer> makeSystemEngineTimer() {
    return std::make_unique<SystemEngineTimer>();
}

RefreshEngine::RefreshEngine(RefreshDependencies deps) : deps_(std::move(deps)) {
    if (!deps_.log) {
        deps_.log = [](const std::string& line) { std::cerr << line << std::endl; };
    }
}

RefreshEngine::~RefreshEngine() {
    stop();
}

void RefreshEngine::start() {
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            return;
        }
        started_ = true;
        pending_ = true; // the first pass begins at once
        nextTickMs_ = deps_.timer->nowMs() + kRefreshIntervalMs;
    }
    if (deps_.bus != nullptr) {
        const auto id =
            deps_.bus->listen(kRefreshRequested, [this](const std::string&, const Json& payload) {
                requestRefresh(refreshRequestFromJson(payload));
            });
        const auto settingsId =
            deps_.bus->listen(kStoreChanged, [this](const std::string&, const Json& change) {
                if (change.is_object() && change.contains("key") && change["key"].is_string() &&
                    isBudgetKey(change["key"].get_ref<const std::string&>())) {
                    trigger(false);
                }
            });
        std::lock_guard lock(mutex_);
        listenerId_ = id;
        settingsListenerId_ = settingsId;
    }
    thread_ = std::thread([this] { run(); });
}

void RefreshEngine::stop() {
    EventBus::ListenerId listener = 0;
    EventBus::ListenerId settingsListener = 0;
    {
        std::lock_guard lock(mutex_);
        if (!started_) {
            return;
        }
        if (!stopping_) {
            stopping_ = true;
            // A tick that fell inside the running pass before the stop still counts.
            if (running_ && deps_.timer->nowMs() >= nextTickMs_) {
                pending_ = true;
            }
            listener = std::exchange(listenerId_, 0);
            settingsListener = std::exchange(settingsListenerId_, 0);
        }
    }
    if (deps_.bus != nullptr) {
        for (const auto id : {listener, settingsListener}) {
            if (id != 0) {
                deps_.bus->unlisten(id);
            }
        }
    }
    deps_.timer->wake();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

void RefreshEngine::requestRefresh(RefreshRequest request) {
    trigger(true, request);
}

void RefreshEngine::trigger(bool force, RefreshRequest request) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !started_) {
            return;
        }
        pending_ = true;
        if (force) {
            force_ = true;
        }
        asked_.prices = asked_.prices || request.prices;
        asked_.reprice = asked_.reprice || request.reprice;
    }
    deps_.timer->wake();
}

void RefreshEngine::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!pending_) {
            if (stopping_) {
                break;
            }
            const double now = deps_.timer->nowMs();
            if (now >= nextTickMs_) {
                nextTickMs_ = nextTickAfter(nextTickMs_, now);
            } else {
                // The wall clock went back: keep the next tick within one interval.
                if (nextTickMs_ - now > kRefreshIntervalMs) {
                    nextTickMs_ = now + kRefreshIntervalMs;
                }
                const double deadline = nextTickMs_;
                lock.unlock();
                deps_.timer->waitUntil(deadline);
                lock.lock();
                continue;
            }
        }
        pending_ = false;
        running_ = true;
        lock.unlock();
        runPass();
        lock.lock();
        running_ = false;
        if (!stopping_) {
            // Any number of ticks inside the pass make exactly one more pass.
            const double now = deps_.timer->nowMs();
            if (now >= nextTickMs_) {
                pending_ = true;
                nextTickMs_ = nextTickAfter(nextTickMs_, now);
            }
        }
    }
}

void RefreshEngine::runPass() {
    core::Result<void> outcome;
    try {
        outcome = pass();
    } catch (const std::exception& error) {
        outcome = core::Error{error.what()};
    }
    if (!outcome.ok()) {
        deps_.log("refresh tick failed: " + outcome.error().message);
    }
}

core::Result<void> RefreshEngine::pass() {
    auto opened = deps_.openCache();
    if (!opened.ok()) {
        return opened.error();
    }
    const std::shared_ptr<JsonStore> cache = opened.value();
    if (!cache) {
        return core::Error{"cache store could not be opened"};
    }

    if (!loaded_) {
        // Set before the reads, so that a bad cache is not read again by later passes.
        loaded_ = true;
        if (auto stored = cache->get(kScanStateKey); stored && !stored->is_null()) {
            scanState_ = core::scanStateFromJson(*stored);
        }
        if (auto stored = cache->get(kCursorDaysKey); stored && !stored->is_null()) {
            cursorDays_ = core::dayModelUsageFromJson(*stored);
        }
        if (auto stored = cache->get(kBudgetAlertsKey); stored && !stored->is_null()) {
            alertsSent_ = core::alertLedgerFromJson(*stored);
        }
    }

    auto cookie = deps_.readCookie();
    if (!cookie.ok()) {
        return cookie.error();
    }

    RefreshRequest asked;
    {
        std::lock_guard lock(mutex_);
        asked = std::exchange(asked_, RefreshRequest{});
    }
    deps_.refreshPrices(asked.prices);
    if (asked.reprice) {
        // Every file is read again and priced with the table now in use.
        scanState_.clear();
    }

    auto scanned = deps_.scanLogs(scanState_);
    if (!scanned.ok()) {
        return scanned.error();
    }
    core::ScanResult scan = std::move(scanned).value();
    scanState_ = std::move(scan.state);

    bool due = false;
    {
        std::lock_guard lock(mutex_);
        due = force_;
        force_ = false;
    }
    due = due || deps_.timer->nowMs() - lastCursorAttemptMs_ > kCursorSpacingMs;

    if (cookie->empty()) {
        cursorStatus_ = core::CursorStatus::Disabled;
    } else if (due) {
        core::CursorFetchResult fetched = deps_.fetchCursor(*cookie);
        cursorStatus_ = fetched.status;
        lastCursorAttemptMs_ = deps_.timer->nowMs();
        if (fetched.status == core::CursorStatus::Ok) {
            cursorDays_ = std::move(fetched.days);
            cache->set(kCursorDaysKey, core::toJson(cursorDays_));
        }
    }

    std::vector<core::UsageSource> sources = std::move(scan.sources);
    sources.push_back(core::UsageSource{core::ToolId::Cursor, std::nullopt, cursorDays_});
    const std::vector<core::DailyRollup> rollups = core::buildDailyRollups(sources);

    const double now = deps_.timer->nowMs();
    UsageSnapshot published{rollups, cursorStatus_, core::toIsoUtc(now)};
    if (deps_.priceStatus) {
        published.prices = deps_.priceStatus();
    }
    const core::Json snapshot = toJson(published);

    // Budgets: the title's mark and the alerts not sent yet in this day and month. What was
    // sent is saved with the snapshot, before any alert goes out, so no restart repeats one.
    const core::DateKey today = core::toDateKey(now);
    const core::SpendFigures spent{today, core::dayCost(rollups, today),
                                   core::monthToDateCost(rollups, today)};
    const core::Budgets budgets = deps_.readBudgets ? deps_.readBudgets() : core::Budgets{};
    core::AlertDecision alerts{{}, alertsSent_};
    if (deps_.notify) {
        alerts = core::decideBudgetAlerts(budgets, spent, alertsSent_);
        if (alerts.ledger != alertsSent_) {
            cache->set(kBudgetAlertsKey, core::toJson(alerts.ledger));
        }
    }

    cache->set(kScanStateKey, core::toJson(scanState_));
    cache->set(kDataKey, snapshot);
    if (auto saved = cache->save(); !saved.ok()) {
        return saved.error();
    }
    alertsSent_ = alerts.ledger;
    for (const auto& alert : alerts.alerts) {
        deps_.notify(alert);
    }

    const std::string title = core::trayTitle(spent.todayUSD, spent.monthToDateUSD, budgets);
    if (auto titled = deps_.setTitle(title); !titled.ok()) {
        return titled.error();
    }

    if (deps_.bus != nullptr) {
        deps_.bus->emit(kRollupsUpdated, snapshot);
    }
    return {};
}

} // namespace zelk::engine
