#pragma once
// Stored records as JSON values, and the text form of the store files.

#include "zelk/core/rollups.hpp"
#include "zelk/core/usage.hpp"

#include <nlohmann/json.hpp>

namespace zelk::core {

using Json = nlohmann::json; // members in ascending name order

Json toJson(const UsageTotals& totals);
Json toJson(const DayModelUsage& days);
Json toJson(const DailyRollup& rollup);
Json toJson(const std::vector<DailyRollup>& rollups);

// Lenient readers: missing or mistyped members read as their zero value; a `byTool` member
// that names no tool is left out.
UsageTotals usageTotalsFromJson(const Json& value);
DayModelUsage dayModelUsageFromJson(const Json& value);
DailyRollup dailyRollupFromJson(const Json& value);
std::vector<DailyRollup> dailyRollupsFromJson(const Json& value);

// The store file form: two-space pretty print, nested members ascending, numbers that
// read back as the same double, whole numbers without fraction or exponent, no final
// newline.
std::string writeStoreJson(const Json& value);

} // namespace zelk::core
