/*
 * Turns timestamps, as text or as epoch milliseconds, into local calendar day keys, whole seconds
 * or ISO text in UTC. Text goes through parseFields, which checks it strictly and notes how its
 * zone was given. Times with a known offset become UTC seconds and then a local day, while times
 * without a zone are already local and go through mktime. DateKeyConverter does the same for many
 * timestamps and remembers the day of each quarter hour. Input that is no date gives a fixed
 * invalid key instead of an error.
 */
#include "zelk/core/date_key.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>

namespace zelk::core {
namespace {

// Not a date and not a year-month prefix, so no date window or month filter picks it.
constexpr const char* kInvalidKey = "invalid";

// Date's own range: +-100,000,000 days around the epoch.
constexpr double kMaxEpochMs = 8.64e15;

// Counts days from 1970-01-01 in the Gregorian calendar. Years are taken to start in March, which
// puts the leap day last, and are grouped in eras of 400 years or 146,097 days. For 1970-01-01 the
// shifted year is 1969: era 4, year 369 of it, day 306, which gives 584,388 + 135,080 - 719,468 =
// 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil. Day 0 becomes 719,468, which is era 4, year 369 and day 306;
// counted from March that is month 10, so January, and the year rises by one to 1970.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, as it indexes the table; parseFields checks the month before calling.
int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits, with no sign or space allowed. `out` is written only on success.
bool readDigits(std::string_view s, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > s.size()) {
        return false;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Local means the text named no zone, so its fields are already wall clock time and its instant
// depends on the machine's time zone.
enum class Zone { Utc, Offset, Local };

struct Fields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    Zone zone = Zone::Utc;
    int offsetMinutes = 0; // east of UTC
};

// YYYY-MM-DD, or YYYY-MM-DD(T| )HH:MM[:SS[.fraction]][Z|+hh:mm|-hh:mm].
std::optional<Fields> parseFields(std::string_view s) {
    Fields f;
    if (!readDigits(s, 0, 4, f.year) || s.size() < 10 || s[4] != '-' ||
        !readDigits(s, 5, 2, f.month) || s[7] != '-' || !readDigits(s, 8, 2, f.day)) {
        return std::nullopt;
    }
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) {
        return std::nullopt;
    }
    if (s.size() == 10) {
        return f; // a date alone is midnight UTC
    }
    if ((s[10] != 'T' && s[10] != ' ') || !readDigits(s, 11, 2, f.hour) || s.size() < 16 ||
        s[13] != ':' || !readDigits(s, 14, 2, f.minute)) {
        return std::nullopt;
    }
    // Position just after HH:MM. Seconds are optional, and a fraction is accepted only behind
    // them.
    std::size_t pos = 16;
    bool fractionNonZero = false;
    if (pos < s.size() && s[pos] == ':') {
        if (!readDigits(s, pos + 1, 2, f.second)) {
            return std::nullopt;
        }
        pos += 3;
        if (pos < s.size() && s[pos] == '.') {
            const std::size_t start = ++pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                // The digits of the fraction are not kept; it only matters whether one is not 0,
                // so that 24:00:00.000 passes and 24:00:00.5 does not.
                fractionNonZero |= s[pos] != '0';
                ++pos;
            }
            if (pos == start) {
                return std::nullopt;
            }
        }
    }
    if (f.minute > 59 || f.second > 59) {
        return std::nullopt;
    }
    // 24:00 is the end of the day, the next day's midnight.
    if (f.hour > 24 || (f.hour == 24 && (f.minute != 0 || f.second != 0 || fractionNonZero))) {
        return std::nullopt;
    }
    if (pos == s.size()) {
        f.zone = Zone::Local;
        return f;
    }
    if (s[pos] == 'Z' && pos + 1 == s.size()) {
        f.zone = Zone::Utc;
        return f;
    }
    // The length is tested before the colon is read, and it leaves room for ±hh:mm only, so
    // "+0200" is refused. "-05:30" gives -330 minutes.
    if ((s[pos] == '+' || s[pos] == '-') && pos + 6 == s.size() && s[pos + 3] == ':') {
        int hh = 0, mm = 0;
        if (!readDigits(s, pos + 1, 2, hh) || !readDigits(s, pos + 4, 2, mm) || hh > 23 ||
            mm > 59) {
            return std::nullopt;
        }
        f.zone = Zone::Offset;
        f.offsetMinutes = (hh * 60 + mm) * (s[pos] == '-' ? -1 : 1);
        return f;
    }
    return std::nullopt;
}

DateKey formatKey(long long year, int month, int day) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%lld-%02d-%02d", year, month, day);
    return DateKey(buf, static_cast<std::size_t>(n));
}

// Assumes tzset() has run.
DateKey localKeyOfUtcSeconds(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return kInvalidKey;
    }
    return formatKey(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday);
}

DateKey keyOfLocalFields(const Fields& f) {
    std::tm local{};
    local.tm_year = f.year - 1900;
    local.tm_mon = f.month - 1;
    local.tm_mday = f.day;
    local.tm_hour = f.hour;
    local.tm_min = f.minute;
    local.tm_sec = f.second;
    // Lets mktime work out whether daylight saving time applies on that date. A fixed 0 could
    // shift a summer time by an hour and, near midnight, to another day.
    local.tm_isdst = -1;
    // mktime normalises the fields in place: a time skipped by a clock change moves
    // forward, 24:00 becomes the next day.
    std::mktime(&local);
    return formatKey(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday);
}

// The offset is subtracted because a zone east of UTC is ahead of it: 1970-01-01T01:00+02:00 is
// 3600 - 7200 = -3600. Hour 24 needs no special case, it just adds a whole day.
std::int64_t utcSecondsOf(const Fields& f) {
    return daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day)) *
               86400 +
           f.hour * 3600 + f.minute * 60 + f.second - f.offsetMinutes * 60;
}

constexpr std::int64_t kBlockSeconds = 15 * 60;

// Rounds down also for negative values, where C++ division rounds towards zero: -1 by 900 gives
// -1, so the second before the epoch falls in the block before it.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

} // namespace

DateKey toDateKey(std::string_view timestamp) {
    const std::optional<Fields> f = parseFields(timestamp);
    if (!f) {
        return kInvalidKey;
    }
    tzset();
    if (f->zone == Zone::Local) {
        return keyOfLocalFields(*f);
    }
    return localKeyOfUtcSeconds(utcSecondsOf(*f));
}

// A time without a zone gives none, since it fixes no instant by itself; a date alone does, as
// midnight UTC.
std::optional<std::int64_t> epochSeconds(std::string_view timestamp) {
    const std::optional<Fields> f = parseFields(timestamp);
    if (!f || f->zone == Zone::Local) {
        return std::nullopt;
    }
    return utcSecondsOf(*f);
}

DateKeyConverter::DateKeyConverter() {
    // localtime_r is not required to read the zone settings itself. Doing it once here spares the
    // call that toDateKey makes for each timestamp.
    tzset();
}

DateKey DateKeyConverter::operator()(std::string_view timestamp) {
    const std::optional<Fields> f = parseFields(timestamp);
    if (!f) {
        return kInvalidKey;
    }
    if (f->zone == Zone::Local) {
        return keyOfLocalFields(*f);
    }
    // Inside the class this name means the caching member function, not the free function that
    // toDateKey uses.
    return localKeyOfUtcSeconds(utcSecondsOf(*f));
}

DateKey DateKeyConverter::localKeyOfUtcSeconds(std::int64_t seconds) {
    const std::int64_t block = floorDiv(seconds, kBlockSeconds);
    if (const auto hit = blocks_.find(block); hit != blocks_.end()) {
        return hit->second;
    }
    const std::time_t first = static_cast<std::time_t>(block * kBlockSeconds);
    // The last second still inside the block: block 0 runs from 0 to 899.
    const std::time_t last = first + kBlockSeconds - 1;
    std::tm a{};
    std::tm b{};
    if (localtime_r(&first, &a) == nullptr || localtime_r(&last, &b) == nullptr) {
        return core::localKeyOfUtcSeconds(seconds);
    }
    // A block is cached only if both its ends share the UTC offset and the local day; then one key
    // holds for all its seconds. Otherwise the second itself is converted.
    if (a.tm_gmtoff != b.tm_gmtoff || a.tm_mday != b.tm_mday || a.tm_mon != b.tm_mon ||
        a.tm_year != b.tm_year) {
        return core::localKeyOfUtcSeconds(seconds); // a transition inside: ask every time
    }
    DateKey key = formatKey(a.tm_year + 1900LL, a.tm_mon + 1, a.tm_mday);
    blocks_.emplace(block, key);
    return key;
}

DateKey toDateKey(double epochMs) {
    if (!std::isfinite(epochMs) || std::fabs(epochMs) > kMaxEpochMs) {
        return kInvalidKey;
    }
    const auto ms = static_cast<std::int64_t>(std::floor(epochMs));
    // Rounds down to whole seconds before the epoch too: -1 ms gives -1 and -1000 ms also gives
    // -1, while plain division would move -1 ms to second 0.
    const std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    tzset();
    return localKeyOfUtcSeconds(seconds);
}

std::string toIsoUtc(double epochMs) {
    if (!std::isfinite(epochMs) || std::fabs(epochMs) > kMaxEpochMs) {
        return kInvalidKey;
    }
    const auto ms = static_cast<std::int64_t>(std::floor(epochMs));
    const std::int64_t dayMs = 86400000;
    std::int64_t days = ms / dayMs;
    std::int64_t rest = ms % dayMs;
    // Division rounds towards zero, so an instant before the epoch leaves a negative rest. For -1
    // ms this borrows a day and gives 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += dayMs;
        --days;
    }
    const Civil c = civilFromDays(days);
    const int hour = static_cast<int>(rest / 3600000);
    const int minute = static_cast<int>(rest / 60000 % 60);
    const int second = static_cast<int>(rest / 1000 % 60);
    const int milli = static_cast<int>(rest % 1000);
    char buf[64];
    int n = 0;
    if (c.year >= 0 && c.year <= 9999) {
        n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                          static_cast<long long>(c.year), c.month, c.day, hour, minute, second,
                          milli);
    } else {
        // Years outside 0..9999 take a sign and six digits, as Date#toISOString writes them.
        n = std::snprintf(buf, sizeof buf, "%c%06lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                          c.year < 0 ? '-' : '+',
                          static_cast<long long>(c.year < 0 ? -c.year : c.year), c.month, c.day,
                          hour, minute, second, milli);
    }
    return std::string(buf, static_cast<std::size_t>(n));
}

} // namespace zelk::core
