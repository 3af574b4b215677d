/*
 * GoogleTest finds PrintTo through the argument's namespace, so it has to stay in the one that
 * holds UsageEvent.
 */
#pragma once
// Readable usage records in test failures.

#include "zelk/core/usage.hpp"

#include <ostream>

namespace zelk::core {

inline void PrintTo(const UsageEvent& event, std::ostream* out) {
    *out << "{" << static_cast<int>(event.tool) << " " << event.timestamp << " " << event.model
         << " project=" << event.project.value_or("-") << " in=" << event.inputTokens
         << " out=" << event.outputTokens << " cw=" << event.cacheWriteTokens
         << " cr=" << event.cacheReadTokens << " cost=";
    // A dash keeps a record without a cost apart from one recorded as 0.
    if (event.recordedCostUSD) {
        *out << *event.recordedCostUSD;
    } else {
        *out << "-";
    }
    *out << "}";
}

} // namespace zelk::core
