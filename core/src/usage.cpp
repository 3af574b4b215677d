#include "zelk/core/usage.hpp"

#include "zelk/core/date_key.hpp"
#include "zelk/core/prices.hpp"
#include "zelk/core/tools.hpp"

#include <memory>
#include <unordered_map>

namespace zelk::core {

UsageTotals emptyTotals() {
    return UsageTotals{};
}

void addTotals(UsageTotals& target, const UsageTotals& source) {
    target.inputTokens += source.inputTokens;
    target.outputTokens += source.outputTokens;
    target.cacheWriteTokens += source.cacheWriteTokens;
    target.cacheReadTokens += source.cacheReadTokens;
    target.costUSD += source.costUSD;
    target.unpricedEvents += source.unpricedEvents;
}

double sumTokens(const UsageTotals& totals) {
    return totals.inputTokens + totals.outputTokens + totals.cacheWriteTokens +
           totals.cacheReadTokens;
}

std::string recordedCostModel(std::string_view model, ToolId tool) {
    std::string name(model);
    name += " (cost as recorded by ";
    name += toolOf(tool).label;
    name += ')';
    return name;
}

DayModelUsage bucketByDay(const std::vector<UsageEvent>& events) {
    DayModelUsage days;
    if (events.empty()) {
        return days;
    }
    // One table for the whole call, so every record of a file is priced alike even if
    // the table in use is replaced meanwhile.
    const std::shared_ptr<const PriceCatalogue> table = currentPriceCatalogue();
    DateKeyConverter dateKey;
    for (const UsageEvent& event : events) {
        const std::optional<double> cost = eventCost(*table, event);
        const bool recorded = !cost && event.recordedCostUSD;
        ModelUsage& models = days[dateKey(event.timestamp)];
        UsageTotals& totals =
            recorded ? models[recordedCostModel(event.model, event.tool)] : models[event.model];
        totals.inputTokens += event.inputTokens;
        totals.outputTokens += event.outputTokens;
        totals.cacheWriteTokens += event.cacheWriteTokens;
        totals.cacheReadTokens += event.cacheReadTokens;
        if (cost) {
            totals.costUSD += *cost;
        } else if (recorded) {
            totals.costUSD += *event.recordedCostUSD;
        } else {
            totals.unpricedEvents += 1;
        }
    }
    return days;
}

} // namespace zelk::core
