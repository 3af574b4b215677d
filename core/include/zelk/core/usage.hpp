#pragma once
// Usage records, the six-field accumulator and the per-day, per-model table.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

class DateKeyConverter;

// One per entry of the tool table (tools.hpp), in its order; text only at the JSON edge.
enum class ToolId : std::uint8_t { Claude, Codex, Cursor, Gemini, OpenCode, Kilo, Cline };

// Local calendar date, YYYY-MM-DD; sorts chronologically as text.
using DateKey = std::string;

// One usage record read from a log line; lives only from parser to bucketing.
struct UsageEvent {
    ToolId tool;
    std::string timestamp;
    std::string model;
    std::optional<std::string> project;
    double inputTokens = 0;
    double outputTokens = 0;
    double cacheWriteTokens = 0;
    std::optional<double> cacheWrite1hTokens;
    double cacheReadTokens = 0;
    // What the tool itself recorded the request cost, in US dollars; it prices the request
    // only when Zelk's table has no price for the model.
    std::optional<double> recordedCostUSD;

    bool operator==(const UsageEvent&) const = default;
};

struct UsageTotals {
    double inputTokens = 0;
    double outputTokens = 0;
    double cacheWriteTokens = 0;
    double cacheReadTokens = 0;
    double costUSD = 0;
    double unpricedEvents = 0;

    bool operator==(const UsageTotals&) const = default;
};

// model id -> totals
using ModelUsage = std::map<std::string, UsageTotals>;
// date -> model id -> totals
using DayModelUsage = std::map<DateKey, ModelUsage>;

UsageTotals emptyTotals();
void addTotals(UsageTotals& target, const UsageTotals& source);
double sumTokens(const UsageTotals& totals);

// The model-table name of a model whose requests are priced by the cost their tool recorded:
// "<model> (cost as recorded by <tool label>)".
std::string recordedCostModel(std::string_view model, ToolId tool);

// Prices every record with the price table in use at the moment of the call. A record whose
// model has no price but whose tool recorded a cost is counted at that cost, under
// recordedCostModel; one with neither is unpriced.
DayModelUsage bucketByDay(const std::vector<UsageEvent>& events);
// The same with the caller's converter, which reads the zone once for many calls: calls on
// one thread only, and within a span over which the zone stays as it is (one scan).
DayModelUsage bucketByDay(const std::vector<UsageEvent>& events, DateKeyConverter& dateKey);

} // namespace zelk::core
