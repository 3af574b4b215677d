#pragma once
// The refresh engine: once a minute and on every refresh request it brings prices up to
// date, scans the logs, fetches Cursor when due, rebuilds the rollups, stores them, sets
// the menu-bar title and broadcasts the snapshot.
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

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelk::engine {

inline constexpr double kRefreshIntervalMs = 60'000;
inline constexpr double kCursorSpacingMs = 600'000;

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
    // Fails only when the home directory or a path join fails. May take the records of
    // `previous` over (the engine replaces it with the returned state); must leave it
    // untouched when it fails.
    std::function<core::Result<core::ScanResult>(core::ScanState& previous)> scanLogs;
    std::function<core::CursorFetchResult(const std::string& cookie)> fetchCursor;
    // The `set_tray_title` path; an error fails the pass.
    std::function<core::Result<void>(const std::string& title)> setTitle;
    // The daily and monthly budgets; none when not set.
    std::function<core::Budgets()> readBudgets;
    // Raises one desktop notification; what becomes of it is the platform's to report. Budget
    // alerts are decided and kept only when set.
    std::function<void(const core::BudgetAlert& alert)> notify;
    EventBus* bus = nullptr;
    std::shared_ptr<EngineTimer> timer;
    // Where "refresh tick failed" goes; standard error when not set.
    std::function<void(const std::string& line)> log;
};

// What a refresh request asks for beyond a pass and a Cursor fetch: `prices` downloads the
// price list now; `reprice` reads every log again, so that all usage is priced with the
// prices in use (files that did not change otherwise keep the costs they were read with).
struct RefreshRequest {
    bool prices = false;
    bool reprice = false;
};

// The payload of `refresh-requested`: {"prices": true} and {"reprice": true}; anything
// else asks for a plain refresh.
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
    core::DayModelUsage cursorDays_;
    core::CursorStatus cursorStatus_ = core::CursorStatus::Disabled;
    double lastCursorAttemptMs_ = 0;
    core::AlertLedger alertsSent_;

    std::thread thread_;
};

} // namespace zelk::engine
