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
#include <functional>
#include <iostream>
#include <iterator>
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
        using namespace std::chrono;
        std::unique_lock lock(mutex_);
        while (!woken_) {
            const double remaining = deadlineMs - nowMs();
            if (remaining <= 0) {
                break;
            }
#if defined(__linux__)
            // An absolute wait on the wall clock (CLOCK_REALTIME): the kernel ends it on time
            // through clock changes and sleep, so an idle minute is one wake-up, not sixty.
            const double slice = remaining;
#else
            // A relative wait underneath: short slices notice a wall-clock jump or a machine
            // waking from sleep within a second rather than at the end of the old wait.
            const double slice = std::min(remaining, 1000.0);
#endif
            const auto until = system_clock::time_point(duration_cast<system_clock::duration>(
                milliseconds(static_cast<std::int64_t>(deadlineMs - remaining + slice) + 1)));
            cv_.wait_until(lock, until);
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
        request.forgetRetained = flag("forgetRetained");
    }
    return request;
}

double cursorSpacingMs(int backOffs) {
    double spacing = kCursorSpacingMs;
    for (int i = 0; i < backOffs && spacing < kCursorMaxBackOffMs; ++i) {
        spacing *= 2;
    }
    return std::min(spacing, kCursorMaxBackOffMs);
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
        asked_.forgetRetained = asked_.forgetRetained || request.forgetRetained;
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
    heavyPass_ = false;
    try {
        outcome = pass();
    } catch (const std::exception& error) {
        outcome = core::Error{error.what()};
    }
    if (!outcome.ok()) {
        deps_.log("refresh tick failed: " + outcome.error().message);
    }
    // Only now is everything the pass made and dropped freed: read buffers, parse results,
    // the previous figures and their texts.
    if (heavyPass_ && deps_.returnFreeMemory) {
        deps_.returnFreeMemory();
    }
}

// The figures are in memory whatever the disk does: a failed save is reported by the store
// (once per reason) and tried again by the next pass, and the snapshot says why, in memory
// only, so that a page opened meanwhile shows it too.
bool RefreshEngine::saveCache(JsonStore& cache, UsageSnapshot& published,
                              std::optional<core::Json>& told) {
    const bool saved = cache.save().ok();
    if (!deps_.saveProblem) {
        return saved;
    }
    if (auto problem = deps_.saveProblem()) {
        published.saveProblem = std::move(problem);
        told = toJson(published);
        cache.set(kDataKey, *told);
        storeHoldsMade_ = false;
    }
    return saved;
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
        std::optional<core::ScanState> own;
        if (deps_.loadScanState) {
            own = deps_.loadScanState();
        }
        if (own) {
            scanState_ = std::move(*own);
        }
        if (auto stored = cache->get(kScanStateKey)) {
            // Where an older Zelk kept it: moved to its own file, then out of the cache.
            if (!own && !stored->is_null()) {
                scanState_ = core::scanStateFromJson(*stored);
                scanStateDirty_ = true;
            }
            stored.reset();
            if (deps_.saveScanState) {
                cache->remove(kScanStateKey);
            }
        }
        if (auto stored = cache->get(kCursorDaysKey); stored && !stored->is_null()) {
            cursorDays_ = core::dayModelUsageFromJson(*stored);
        }
        if (auto stored = cache->get(kBudgetAlertsKey); stored && !stored->is_null()) {
            alertsSent_ = core::alertLedgerFromJson(*stored);
        }
        if (auto stored = cache->get(kCursorBillingKey); stored) {
            cursorBilling_ = core::cursorBillingFromJson(*stored);
        }
        if (auto stored = cache->get(kCursorCompleteFromKey); stored && stored->is_string()) {
            cursorCompleteFrom_ = stored->get<std::string>();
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
    if (asked.forgetRetained && core::forgetRetained(scanState_)) {
        scanStateDirty_ = true;
    }
    if (asked.reprice) {
        // Every file is read again and priced with the table now in use; the records of
        // files that are gone stay, as nothing could replace them.
        const auto dropped =
            std::erase_if(scanState_, [](const auto& entry) { return !entry.second.retained(); });
        scanStateDirty_ = scanStateDirty_ || dropped > 0;
    }

    auto scanned = deps_.scanLogs(scanState_);
    if (!scanned.ok()) {
        return scanned.error();
    }
    core::ScanResult scan = std::move(scanned).value();
    scanState_ = std::move(scan.state);
    scanStateDirty_ = scanStateDirty_ || scan.changed;
    heavyPass_ = heavyPass_ || scan.changed;

    bool forced = false;
    {
        std::lock_guard lock(mutex_);
        forced = force_;
        force_ = false;
    }
    const std::size_t cookieHash = std::hash<std::string>{}(*cookie);
    // While the service asks Zelk to slow down, a request only cuts the wait short for a
    // new cookie.
    if (forced && cursorBackOffs_ > 0 && cookieHash == backedOffCookie_) {
        forced = false;
    }
    const bool due =
        forced || deps_.timer->nowMs() - lastCursorAttemptMs_ > cursorSpacingMs(cursorBackOffs_);

    if (cookie->empty()) {
        cursorStatus_ = core::CursorStatus::Disabled;
        cursorBackOffs_ = 0;
        if (cursorBilling_) {
            // The cycle belongs to the account that is no longer connected.
            cursorBilling_.reset();
            cache->set(kCursorBillingKey, nullptr);
        }
    } else if (due) {
        core::CursorFetchResult fetched = deps_.fetchCursor(*cookie);
        cursorStatus_ = fetched.status;
        lastCursorAttemptMs_ = deps_.timer->nowMs();
        if (fetched.backOff) {
            ++cursorBackOffs_;
            backedOffCookie_ = cookieHash;
        } else {
            cursorBackOffs_ = 0;
        }
        if (fetched.status == core::CursorStatus::Ok) {
            cursorDays_ = std::move(fetched.days);
            cursorCompleteFrom_ = fetched.completeFrom;
            cache->set(kCursorDaysKey, core::toJson(cursorDays_));
            cache->set(kCursorCompleteFromKey,
                       cursorCompleteFrom_ ? Json(*cursorCompleteFrom_) : Json(nullptr));
        }
        if (fetched.billing) {
            cursorBilling_ = std::move(fetched.billing);
            cache->set(kCursorBillingKey, core::toJson(*cursorBilling_));
        }
        if (fetched.status == core::CursorStatus::Unsupported) {
            if (reportedShape_ != fetched.memberNames) {
                std::string names;
                for (const auto& name : fetched.memberNames) {
                    names += (names.empty() ? "" : ", ") + name;
                }
                deps_.log("Cursor answered without a list of usage events (top-level members: " +
                          (names.empty() ? std::string("none") : names) +
                          "); its last figures are kept");
                reportedShape_ = std::move(fetched.memberNames);
            }
        } else if (fetched.status == core::CursorStatus::Ok) {
            reportedShape_.reset();
        }
    }

    const double now = deps_.timer->nowMs();
    UsageSnapshot inputs{{}, cursorStatus_, ""};
    inputs.cursorBilling = cursorBilling_;
    inputs.cursorCompleteFrom = cursorCompleteFrom_;
    if (const core::RetainedSummary kept = core::summarizeRetained(scanState_); kept.files > 0) {
        inputs.retained = RetainedUsage{kept.costUSD, kept.files,
                                        core::toDateKey(static_cast<double>(*kept.sinceMs))};
    }
    if (deps_.priceStatus) {
        inputs.prices = deps_.priceStatus();
    }
    // Unchanged logs, Cursor days and snapshot members: the last figures stand as they are.
    const bool remade = !made_ || !made_->whole || scan.changed || scan.othersChanged ||
                        made_->cursorDays != cursorDays_ || made_->inputs != inputs;
    if (remade) {
        heavyPass_ = true;
        storeHoldsMade_ = false;
        std::vector<core::UsageSource> sources =
            core::usageSources(scanState_, scan.countedByOthers);
        std::move(scan.others.begin(), scan.others.end(), std::back_inserter(sources));
        sources.push_back(core::UsageSource{core::ToolId::Cursor, std::nullopt, cursorDays_});
        made_ = Made{core::buildDailyRollups(sources), cursorDays_, inputs, {}, {}, false};
    }
    UsageSnapshot published = inputs;
    published.lastRefresh = core::toIsoUtc(now);
    published.rollups = std::move(made_->rollups);
    // Given back on every way out of the pass, whatever it took.
    struct GiveBack {
        std::optional<Made>& made;
        UsageSnapshot& published;
        ~GiveBack() {
            if (made) {
                made->rollups = std::move(published.rollups);
            }
        }
    } giveBack{made_, published};
    const std::vector<core::DailyRollup>& rollups = published.rollups;
    // The snapshot is made once per change of its figures; a pass that changed nothing moves
    // its time alone, in place, here and in the store.
    if (remade) {
        made_->snapshot = toJson(published);
        const auto time = made_->snapshot.find("lastRefresh");
        core::Json moved = std::move(*time);
        made_->snapshot.erase(time);
        made_->timeless = made_->snapshot.dump();
        made_->snapshot["lastRefresh"] = std::move(moved);
        made_->whole = true;
    } else {
        made_->snapshot["lastRefresh"] = published.lastRefresh;
    }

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

    // The scan state first: the cache may no longer hold the copy an older Zelk kept there.
    // A failed write leaves it marked, so a later pass tries again; the figures stay true.
    if (scanStateDirty_ && deps_.saveScanState) {
        if (auto saved = deps_.saveScanState(scanState_); saved.ok()) {
            scanStateDirty_ = false;
            scanStateProblem_.clear();
        } else if (saved.error().message != scanStateProblem_) {
            scanStateProblem_ = saved.error().message;
            if (deps_.log) {
                deps_.log(scanStateProblem_);
            }
        }
    }
    // The time alone changing is no reason to write (the next start makes a new snapshot at
    // once); the exit save writes it anyway.
    std::map<std::string, Json> others;
    for (const std::string& key : cache->keys()) {
        if (key != kDataKey) {
            others.emplace(key, cache->get(key).value_or(Json()));
        }
    }
    const bool unsaved = made_->timeless != savedSnapshot_ || others != savedOthers_;
    // Pages that open read it from memory, time included.
    if (storeHoldsMade_) {
        cache->setMember(kDataKey, "lastRefresh", Json(published.lastRefresh));
    } else {
        cache->set(kDataKey, made_->snapshot);
        storeHoldsMade_ = true;
    }
    std::optional<core::Json> told; // the snapshot with a save problem, when there is one
    bool saved = !unsaved;
    if (unsaved && saveCache(*cache, published, told)) {
        saved = true;
        savedSnapshot_ = made_->timeless;
        savedOthers_ = std::move(others);
    }
    // An alert goes out only once the record of it is saved, so no restart repeats it; while
    // saving fails the figures and the title stay true and the alerts wait for a later pass.
    if (saved) {
        alertsSent_ = alerts.ledger;
        for (const auto& alert : alerts.alerts) {
            deps_.notify(alert);
        }
    }

    const std::string title = core::trayTitle(spent.todayUSD, spent.monthToDateUSD, budgets);
    if (auto titled = deps_.setTitle(title); !titled.ok()) {
        return titled.error();
    }

    if (deps_.bus != nullptr) {
        deps_.bus->emit(kRollupsUpdated, told ? *told : made_->snapshot);
    }
    return {};
}

} // namespace zelk::engine
