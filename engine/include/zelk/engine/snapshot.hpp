#pragma once
// What a refresh pass publishes, stores under the cache key `data` and broadcasts.

#include "zelk/core/cursor_client.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/price_refresh.hpp"
#include "zelk/core/rollups.hpp"
#include "zelk/engine/json_store.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zelk::engine {

// What is kept of logs that are gone: "$123.45 from 37 deleted log files, since 2026-09-02".
struct RetainedUsage {
    double costUSD = 0;
    std::size_t files = 0;
    core::DateKey since; // the local day the first of them was found gone

    bool operator==(const RetainedUsage&) const = default;
};

struct UsageSnapshot {
    std::vector<core::DailyRollup> rollups; // ascending by date
    core::CursorStatus cursorStatus = core::CursorStatus::Disabled;
    std::string lastRefresh; // ISO 8601 UTC with milliseconds: 2025-12-14T09:41:07.250Z
    std::optional<core::PriceStatus> prices = std::nullopt; // the price table in use
    // Why the data folder cannot be written, while it cannot; never in a saved snapshot.
    std::optional<SaveProblem> saveProblem = std::nullopt;
    // The last known billing cycle and its on-demand spend.
    std::optional<core::CursorBilling> cursorBilling = std::nullopt;
    // Set when the Cursor window held more events than a fetch reads: the first whole day.
    std::optional<core::DateKey> cursorCompleteFrom = std::nullopt;
    // Set while usage of deleted logs is kept.
    std::optional<RetainedUsage> retained = std::nullopt;

    bool operator==(const UsageSnapshot&) const = default;
};

// {"cursorBilling" (when known), "cursorCompleteFrom" (when cut), "cursorStatus",
// "lastRefresh", "prices" (when known), "retained" (when kept: {"costUSD", "files", "since"}),
// "rollups", "saveProblem" (when saving fails: {"folder", "reason"})}.
core::Json toJson(const UsageSnapshot& snapshot);

// None unless the value is an object; missing or mistyped members read as their zero
// value (Disabled for a status that is no status text), as the lenient core readers do.
std::optional<UsageSnapshot> usageSnapshotFromJson(const core::Json& value);

} // namespace zelk::engine
