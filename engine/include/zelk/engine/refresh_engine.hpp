#pragma once
// The refresh engine: once a minute and on every refresh request it brings prices up to
// date, scans the logs, fetches Cursor when due, rebuilds the rollups, stores them, sets
// the menu-bar title and broadcasts the snapshot. A cache that cannot be saved does not stop
// the title and the snapshot: the store reports the failure, and the next pass saves again.
//
// Threading: passes run one at a time on the engine's own thread. requestRefresh() and
// the `refresh-requested` event may come from any thread; they only set flags. Every
// dependency is called on the engine thread, never under the engine's lock.

#include "zelk/core/budget.hpp"
#include "zelk/core/budget_alerts.hpp"
#include "zelk/core/cursor_client.hpp"
#include "zelk/core/price_refresh.hpp"
#include "zelk/core/result.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/engine/event_bus.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/engine/snapshot.hpp"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelk::engine {

inline constexpr double kRefreshIntervalMs = 60'000;
inline constexpr double kCursorSpacingMs = 600'000;
inline constexpr double kCursorMaxBackOffMs = 3'600'000;

// The spacing of Cursor fetches after `backOffs` answers in a row that asked Zelk to slow
// down: 600 s doubled for each, at most one hour.
double cursorSpacingMs(int backOffs);

// The engine's sense of time: the current instant, and a wait that a trigger can cut
// short. Injected so that tests drive a whole minute in microseconds.
class EngineTimer {
public:
    virtual ~EngineTimer() = default;
    // Milliseconds since 1970-01-01T00:00:00Z.
    virtual double nowMs() = 0;
    // Returns once nowMs() >= deadlineMs, or after wake(). A wake() that came while
    // nobody waited makes the next wait return at once.
    virtual void waitUntil(double deadlineMs) = 0;
    virtual void wake() = 0;
};

// Wall-clock time; waits on a condition variable.
std::unique_ptr<EngineTimer> makeSystemEngineTimer();

struct RefreshDependencies {
    // The store holding the scan cache, the Cursor day table and the last snapshot
    // ("cache.json", opened without automatic saving).
    std::function<core::Result<std::shared_ptr<JsonStore>>()> openCache;
    // The Cursor cookie setting: the empty text when none is set or none can be had.
    std::function<core::Result<std::string>()> readCookie;
    // Decides itself whether a download is due, unless forced; its outcome is not looked at.
    std::function<void(bool force)> refreshPrices;
    // The price table in use, for the snapshot; the snapshot says nothing of prices when
    // not set.
    std::function<core::PriceStatus()> priceStatus;
    // Why the data folder cannot be written now, for the snapshot; none while it can, or
    // when not set.
    std::function<std::optional<SaveProblem>()> saveProblem;
    // Fails only when the home directory or a path join fails. May take the records of
    // `previous` over (the engine replaces it with the returned state); must leave it
    // untouched when it fails.
    std::function<core::Result<core::ScanResult>(core::ScanState& previous)> scanLogs;
    // The scan state's own file: read on the first pass (none when there is none yet) and
    // written, before "cache.json", only by passes whose scan changed the state. A state that
    // an older Zelk kept under `scanState` in "cache.json" is taken over from there once.
    // Without them the scan state lives in memory only.
    std::function<std::optional<core::ScanState>()> loadScanState;
    std::function<core::Result<void>(const core::ScanState& state)> saveScanState;
    std::function<core::CursorFetchResult(const std::string& cookie)> fetchCursor;
    // The `set_tray_title` path; an error fails the pass.
    std::function<core::Result<void>(const std::string& title)> setTitle;
    // The daily and monthly budgets; none when not set.
    std::function<core::Budgets()> readBudgets;
    // Raises one desktop notification; what becomes of it is the platform's to report. Budget
    // alerts are decided and kept only when set.
    std::function<void(const core::BudgetAlert& alert)> notify;
    // Hands freed memory back to the system; called after a pass that read logs or made its
    // figures anew, once all it dropped is freed. Nothing when not set.
    std::function<void()> returnFreeMemory;
    EventBus* bus = nullptr;
    std::shared_ptr<EngineTimer> timer;
    // Where "refresh tick failed" goes; standard error when not set.
    std::function<void(const std::string& line)> log;
};

// What a refresh request asks for beyond a pass and a Cursor fetch: `prices` downloads the
// price list now; `reprice` reads every log again, so that all usage is priced with the
// prices in use (files that did not change otherwise keep the costs they were read with;
// what is kept of deleted logs keeps its costs, as there is nothing left to read);
// `forgetRetained` drops what is kept of deleted logs.
struct RefreshRequest {
    bool prices = false;
    bool reprice = false;
    bool forgetRetained = false;
};

// The payload of `refresh-requested`: {"prices": true}, {"reprice": true} and
// {"forgetRetained": true}; anything else asks for a plain refresh.
RefreshRequest refreshRequestFromJson(const Json& payload);

class RefreshEngine {
public:
    explicit RefreshEngine(RefreshDependencies deps);
    ~RefreshEngine(); // stops

    RefreshEngine(const RefreshEngine&) = delete;
    RefreshEngine& operator=(const RefreshEngine&) = delete;

    // Subscribes to `refresh-requested` and to changes of the budget settings (a plain pass,
    // so the title and the alerts follow a new budget at once), begins the first pass at
    // once and ticks every 60 seconds from now on a fixed schedule. Once only.
    void start();
    // No tick and no request begins a pass afterwards; a running pass finishes, and a
    // pass already pending runs once. Returns when the engine thread has ended.
    void stop();

    // What a `refresh-requested` event does: force a Cursor fetch and begin a pass (or
    // one more pass after the running one), with what the request asks for.
    void requestRefresh(RefreshRequest request = {});

private:
    void run();
    void runPass();
    core::Result<void> pass();
    bool saveCache(JsonStore& cache, UsageSnapshot& published, std::optional<core::Json>& told);
    void trigger(bool force, RefreshRequest request = {});

    RefreshDependencies deps_;

    // Guarded by mutex_.
    std::mutex mutex_;
    bool started_ = false;
    bool stopping_ = false;
    bool running_ = false;
    bool pending_ = false;
    bool force_ = false;
    RefreshRequest asked_;
    double nextTickMs_ = 0;
    EventBus::ListenerId listenerId_ = 0;
    EventBus::ListenerId settingsListenerId_ = 0;

    // Engine thread only.
    bool loaded_ = false;
    core::ScanState scanState_;
    bool scanStateDirty_ = false;  // differs from what its file holds
    std::string scanStateProblem_; // the last failed write of it, told once
    // What the last save of "cache.json" held: the snapshot without its time, and every
    // other key. A pass that would write the same writes nothing.
    std::string savedSnapshot_;
    std::map<std::string, Json> savedOthers_;
    // The last pass's figures and what they were made of: a pass over unchanged logs with
    // the same Cursor days, status and prices makes none of them again, only the time moves.
    struct Made {
        std::vector<core::DailyRollup> rollups;
        core::DayModelUsage cursorDays;
        UsageSnapshot inputs; // without rollups, time or save problem
        Json snapshot;        // the snapshot made of them, without a save problem
        std::string timeless; // its text without the time
        bool whole = false;   // snapshot and text made (a pass that failed on the way did not)
    };
    std::optional<Made> made_;
    // The cache's `data` is made_->snapshot but for its time, which is all a pass over
    // unchanged figures then sets there.
    bool storeHoldsMade_ = false;
    bool heavyPass_ = false; // the running pass read logs or made its figures anew
    core::DayModelUsage cursorDays_;
    core::CursorStatus cursorStatus_ = core::CursorStatus::Disabled;
    std::optional<core::DateKey> cursorCompleteFrom_;
    std::optional<core::CursorBilling> cursorBilling_;
    double lastCursorAttemptMs_ = 0;
    core::AlertLedger alertsSent_;
    // Answers in a row that asked to slow down, and which cookie got them: a request to
    // refresh waits out the back-off unless the cookie changed.
    int cursorBackOffs_ = 0;
    std::size_t backedOffCookie_ = 0;
    // The member names last reported for an answer without events, so each shape is
    // reported once.
    std::optional<std::vector<std::string>> reportedShape_;

    std::thread thread_;
};

} // namespace zelk::engine
