/*
 * Adds up usage from all sources into one rollup per date. Each model's totals go into three
 * breakdowns, by tool, model and project, and once into the day's cost and token sums, so the
 * breakdowns must not be added together. Sources with the same project name share an entry.
 */
#include "zelk/core/rollups.hpp"

namespace zelk::core {

std::vector<DailyRollup> buildDailyRollups(const std::vector<UsageSource>& sources) {
    static const std::string kUnknownProject = "(unknown)";
    std::map<DateKey, DailyRollup> byDate;
    for (const UsageSource& source : sources) {
        // Only an absent project is unknown; an empty one stays a project of its own.
        const std::string& project = source.project ? *source.project : kUnknownProject;
        for (const auto& [date, models] : source.days) {
            DailyRollup& rollup = byDate[date];
            rollup.date = date;
            for (const auto& [model, totals] : models) {
                addTotals(rollup.byTool[source.tool], totals);
                addTotals(rollup.byModel[model], totals);
                addTotals(rollup.byProject[project], totals);
                rollup.totalCostUSD += totals.costUSD;
                rollup.totalTokens += sumTokens(totals);
            }
        }
    }
    std::vector<DailyRollup> out;
    out.reserve(byDate.size());
    // The map walks its dates in key order, so the result is sorted by date.
    for (auto& [date, rollup] : byDate) {
        out.push_back(std::move(rollup));
    }
    return out;
}

} // namespace zelk::core
