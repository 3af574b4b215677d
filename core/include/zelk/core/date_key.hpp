#pragma once
// Local calendar date of an instant, in the process's time zone (TZ honoured).

#include "zelk/core/usage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelk::core {

// Accepts ISO 8601 date-times with Z or +-hh:mm, local date-times without a zone,
// and a date alone (midnight UTC). Anything else yields a key that is no valid date
// and begins with no year-month, so no view ever picks it.
DateKey toDateKey(std::string_view timestamp);

// Milliseconds since 1970-01-01T00:00:00Z.
DateKey toDateKey(double epochMs);

// Whole seconds since 1970-01-01T00:00:00Z (the fraction dropped) of a date-time that names its
// zone (Z or +-hh:mm) or of a date alone; none for anything else, local date-times included.
std::optional<std::int64_t> epochSeconds(std::string_view timestamp);

// Date keys for many timestamps at once: reads the time zone once, at construction, and
// remembers the local date of each 15-minute stretch of UTC time it has seen. Every zone
// in use today has offsets and transitions on quarter hours, and a stretch is only
// remembered when its first and last second agree on date and offset, so the keys are
// exactly those of `toDateKey`. Not thread-safe: one per thread.
class DateKeyConverter {
public:
    DateKeyConverter();
    DateKey operator()(std::string_view timestamp);

private:
    DateKey localKeyOfUtcSeconds(std::int64_t seconds);

    std::unordered_map<std::int64_t, DateKey> blocks_;
};

// The same instant as an ISO 8601 UTC text with milliseconds: 2025-12-14T09:41:07.250Z.
std::string toIsoUtc(double epochMs);

} // namespace zelk::core
