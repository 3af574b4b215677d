#pragma once
// Stored records as JSON values, and the text form of the store files.

#include "zelk/core/result.hpp"
#include "zelk/core/rollups.hpp"
#include "zelk/core/usage.hpp"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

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

// Far beyond any value Zelk writes or reads, and shallow enough that the recursive walks
// over a value (copying, comparing, writing it) stay a few frames deep.
inline constexpr int kMaxJsonDepth = 64;

// What a text from outside may be before it is parsed.
struct JsonBounds {
    std::size_t maxBytes = 0;
    int maxDepth = kMaxJsonDepth;
};

// The deepest nesting of arrays and objects in `text` (0 for a scalar), counted without
// building any value; it stops counting, answering `stopAt` + 1, once past `stopAt`.
// Brackets inside texts do not count. Meaningful for valid JSON only.
int jsonNestingDepth(std::string_view text, int stopAt = kMaxJsonDepth);

// `text` as a value, unless it is larger than `bounds.maxBytes`, nests deeper than
// `bounds.maxDepth` or is no JSON; the error says which ("is larger than 1 MiB (1048577
// bytes)", "nests deeper than 64 levels", "is not JSON") for the caller to prefix with what
// the text is.
Result<Json> parseBoundedJson(std::string_view text, const JsonBounds& bounds);

// "1 MiB", or "1048577 bytes" where the count is no whole number of MiB.
std::string byteCount(std::size_t bytes);

// The store file form: two-space pretty print, nested members ascending, numbers that
// read back as the same double, whole numbers without fraction or exponent, no final
// newline. Throws std::length_error for a value nested deeper than kMaxJsonDepth.
std::string writeStoreJson(const Json& value);
// The size of writeStoreJson(value), without writing it.
std::size_t storeJsonSize(const Json& value);

} // namespace zelk::core
