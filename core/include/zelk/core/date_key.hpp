#pragma once
// Local calendar date of an instant, in the process's time zone (TZ honoured).

#include "zelk/core/usage.hpp"

#include <string>
#include <string_view>

namespace zelk::core {

// Accepts ISO 8601 date-times with Z or +-hh:mm, local date-times without a zone,
// and a date alone (midnight UTC). Anything else yields a key that is no valid date
// and begins with no year-month, so no view ever picks it.
DateKey toDateKey(std::string_view timestamp);

// Milliseconds since 1970-01-01T00:00:00Z.
DateKey toDateKey(double epochMs);

// The same instant as an ISO 8601 UTC text with milliseconds: 2025-12-14T09:41:07.250Z.
std::string toIsoUtc(double epochMs);

} // namespace zelk::core
