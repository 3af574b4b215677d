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
    if (events.empty()) {
        return {};
    }
    DateKeyConverter dateKey;
    return bucketByDay(events, dateKey);
}

DayModelUsage bucketByDay(const std::vector<UsageEvent>& events, DateKeyConverter& dateKey) {
    DayModelUsage days;
    if (events.empty()) {
        return days;
    }
    // One table for the whole call, so every record of a file is priced alike even if
    // the table in use is replaced meanwhile.
    const std::shared_ptr<const PriceCatalogue> table = currentPriceCatalogue();
    // A log's events mostly share their model and day with the event before: both are
    // looked up again only when they change.
    const UsageEvent* pricedEvent = nullptr;
    const ModelPrice* price = nullptr;
    DateKey lastDay;
    ModelUsage* lastModels = nullptr; // those of `lastDay`, once there is one
    for (const UsageEvent& event : events) {
        if (pricedEvent == nullptr || pricedEvent->model != event.model) {
            price = findPrice(*table, event.model);
            pricedEvent = &event;
        }
        const bool recorded = price == nullptr && event.recordedCostUSD;
        DateKey day = dateKey(event.timestamp);
        if (lastModels == nullptr || lastDay != day) {
            lastModels = &days[day];
            lastDay = std::move(day);
        }
        ModelUsage& models = *lastModels;
        UsageTotals& totals =
            recorded ? models[recordedCostModel(event.model, event.tool)] : models[event.model];
        totals.inputTokens += event.inputTokens;
        totals.outputTokens += event.outputTokens;
        totals.cacheWriteTokens += event.cacheWriteTokens;
        totals.cacheReadTokens += event.cacheReadTokens;
        if (price != nullptr) {
            totals.costUSD += costWithPrice(*price, event);
        } else if (recorded) {
            totals.costUSD += *event.recordedCostUSD;
        } else {
            totals.unpricedEvents += 1;
        }
    }
    return days;
}

} // namespace zelk::core
