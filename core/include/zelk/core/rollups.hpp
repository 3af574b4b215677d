#pragma once
// Per-date rollups by tool, model and project.

#include "zelk/core/usage.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelk::core {

struct UsageSource {
    ToolId tool;
    std::optional<std::string> project;
    DayModelUsage days;
};

struct DailyRollup {
    DateKey date;
    std::map<ToolId, UsageTotals> byTool;
    std::map<std::string, UsageTotals> byModel;
    std::map<std::string, UsageTotals> byProject;
    double totalCostUSD = 0;
    double totalTokens = 0;

    bool operator==(const DailyRollup&) const = default;
};

// One rollup per date of any source, ascending by date.
std::vector<DailyRollup> buildDailyRollups(const std::vector<UsageSource>& sources);

} // namespace zelk::core
