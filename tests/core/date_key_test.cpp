/*
 * Checks how timestamps, given as text or as milliseconds since the epoch, turn into calendar day
 * keys, epoch seconds and ISO text. Day keys depend on the time zone of the process, so a test
 * with a zone-dependent result holds a ScopedTz alive around the conversion. Tables of inputs and
 * expected results drive nearly all the checks. The last test compares the batch converter with
 * the single call instead of with written dates, so it relies on the earlier tables to show that
 * the single call is right.
 */
#include "scoped_tz.hpp"
#include "zelk/core/date_key.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace zelk::core {
namespace {

using testing::ScopedTz;

constexpr const char* kUtc = "UTC0";
// POSIX zone strings count hours west of Greenwich as positive, so -1 means one hour ahead of UTC.
// The angle brackets allow a sign and digits in the abbreviation.
constexpr const char* kPlusOne = "<+01>-1";
constexpr const char* kBerlin = "Europe/Berlin";
constexpr const char* kNewYork = "America/New_York";

struct TextCase {
    const char* zone;
    const char* timestamp;
    const char* key;
};

class TextKeys : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextKeys, LocalDateOfTheInstant) {
    const TextCase& c = GetParam();
    // Must be in place before toDateKey runs: 23:30Z on 7 March is that day in UTC but already 8
    // March at +01:00.
    ScopedTz tz(c.zone);
    EXPECT_EQ(toDateKey(c.timestamp), c.key) << c.timestamp << " in " << c.zone;
}

// A time without a zone is local and keeps its written date, while a date alone is midnight UTC
// and can move: in New York it is 19:00 the evening before. With an offset the instant comes
// first: 22:30-05:00 is 03:30 UTC on the next day. The Berlin rows surround both clock changes:
// 22:30Z on 30 March is 00:30 at +02:00, but on 26 October it is 23:30 at +01:00.
INSTANTIATE_TEST_SUITE_P(
    Zones, TextKeys,
    ::testing::Values(
        // UTC: zone designators name the instant.
        TextCase{kUtc, "2025-03-07T22:30:00Z", "2025-03-07"},
        TextCase{kUtc, "2025-03-07T23:30:00Z", "2025-03-07"},
        TextCase{kUtc, "2025-03-07T21:15:02.123Z", "2025-03-07"},
        TextCase{kUtc, "2025-03-07T23:59:59.999999999Z", "2025-03-07"},
        TextCase{kUtc, "2025-03-07T23:59:59.9Z", "2025-03-07"},
        TextCase{kUtc, "2025-03-07T23:30:00+02:00", "2025-03-07"},
        TextCase{kUtc, "2025-03-07T01:30:00+02:00", "2025-03-06"},
        TextCase{kUtc, "2025-03-07T22:30:00-05:00", "2025-03-08"},
        TextCase{kUtc, "2025-03-07T22:30-05:00", "2025-03-08"},
        TextCase{kUtc, "2024-02-29T12:00:00Z", "2024-02-29"},
        TextCase{kUtc, "2025-12-31T24:00:00Z", "2026-01-01"},
        TextCase{kUtc, "2025-03-07", "2025-03-07"},
        TextCase{kUtc, "2025-03-07T10:00:00", "2025-03-07"},
        TextCase{kUtc, "2025-03-07T10:00", "2025-03-07"},
        TextCase{kUtc, "2025-03-07 10:00:00", "2025-03-07"},
        // UTC+01:00 without daylight saving.
        TextCase{kPlusOne, "2025-03-07T22:30:00Z", "2025-03-07"},
        TextCase{kPlusOne, "2025-03-07T23:30:00Z", "2025-03-08"},
        TextCase{kPlusOne, "2025-12-31T23:00:00.000Z", "2026-01-01"},
        TextCase{kPlusOne, "2025-03-07", "2025-03-07"},          // 01:00 local
        TextCase{kPlusOne, "2025-03-07T23:30:00", "2025-03-07"}, // local stays local
        TextCase{kPlusOne, "2025-03-07T23:30:00+01:00", "2025-03-07"},
        // Berlin: +01:00 in winter, +02:00 from the last Sunday of March.
        TextCase{kBerlin, "2025-03-29T22:30:00Z", "2025-03-29"},
        TextCase{kBerlin, "2025-03-30T22:30:00Z", "2025-03-31"},
        TextCase{kBerlin, "2025-10-25T22:30:00Z", "2025-10-26"},
        TextCase{kBerlin, "2025-10-26T22:30:00Z", "2025-10-26"},
        TextCase{kBerlin, "2025-03-30T02:30:00", "2025-03-30"}, // skipped hour
        TextCase{kBerlin, "2025-10-26T02:30:00", "2025-10-26"}, // repeated hour
        // New York: -05:00 in winter, -04:00 in summer.
        TextCase{kNewYork, "2025-03-07", "2025-03-06"}, // midnight UTC is the evening before
        TextCase{kNewYork, "2025-01-01T04:30:00Z", "2024-12-31"},
        TextCase{kNewYork, "2025-01-01T05:30:00Z", "2025-01-01"},
        TextCase{kNewYork, "2025-07-01T03:30:00Z", "2025-06-30"},
        TextCase{kNewYork, "2025-07-01T04:30:00Z", "2025-07-01"},
        TextCase{kNewYork, "2025-03-09T02:30:00", "2025-03-09"},
        TextCase{kNewYork, "2025-03-07T23:30:00", "2025-03-07"}));

class UnreadableKeys : public ::testing::TestWithParam<const char*> {};

TEST_P(UnreadableKeys, AreNoDateAndNoMonthPrefix) {
    ScopedTz tz(kUtc);
    const DateKey key = toDateKey(GetParam());
    // Unreadable text yields this fixed word, which starts with a letter and so can equal no date
    // key.
    EXPECT_EQ(key, "invalid") << GetParam();
    // Views pick days by exact dates and the month by a "YYYY-MM" prefix.
    EXPECT_FALSE(key.size() >= 7 && std::isdigit(static_cast<unsigned char>(key[0])));
}

// Mostly near misses. Hour 24 is accepted as 24:00:00 but not as 24:30:00, a zone may follow a
// time but not a bare date, offset hours need two digits, and neither a leading space nor trailing
// text is tolerated.
INSTANTIATE_TEST_SUITE_P(Texts, UnreadableKeys,
                         ::testing::Values("", "yesterday", "2025", "2025-03", "2025-3-07",
                                           "2025-13-01T00:00:00Z", "2025-02-30", "2025-00-10",
                                           "2025-03-07T25:00:00Z", "2025-03-07T24:30:00Z",
                                           "2025-03-07T10:60:00Z", "2025-03-07T10:00:60Z",
                                           "2025-03-07T10:00:00.Z", "2025-03-07T10:00:00+2:00",
                                           "2025-03-07T10:00:00+24:00", "2025-03-07Z",
                                           "2025-03-07T10:00:00Zjunk", " 2025-03-07",
                                           "2025-03-07T10", "2025-03-07X10:00:00Z"));

struct NumberCase {
    const char* zone;
    double epochMs;
    const char* key;
};

TEST(DateKeyNumbers, MillisecondsSinceEpoch) {
    const NumberCase cases[] = {
        {kUtc, 0, "1970-01-01"},
        {kUtc, -1, "1969-12-31"},
        {kNewYork, 0, "1969-12-31"},
        {kUtc, 1741390200000, "2025-03-07"}, // 2025-03-07T23:30:00Z
        {kPlusOne, 1741390200000, "2025-03-08"},
        {kPlusOne, 1741390199999.5, "2025-03-08"},
        {kUtc, 8.64e15, "275760-09-13"},
    };
    for (const NumberCase& c : cases) {
        ScopedTz tz(c.zone);
        EXPECT_EQ(toDateKey(c.epochMs), c.key) << c.epochMs << " in " << c.zone;
    }
    // The last accepted value, 8.64e15 ms, is 100 million days after the epoch. It lies below
    // 2^53, so adding 1 gives a distinct double just past the limit. No zone is set, as the result
    // must be the same in any.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 8.64e15 + 1, -9e15}) {
        EXPECT_EQ(toDateKey(bad), "invalid") << bad;
    }
}

// The blocks end the first zone before the second begins. An offset remembered from the first call
// would give 7 March again in the second.
TEST(DateKeyNumbers, FollowsTzChangesWithinTheProcess) {
    {
        ScopedTz tz(kUtc);
        EXPECT_EQ(toDateKey("2025-03-07T23:30:00Z"), "2025-03-07");
    }
    {
        ScopedTz tz(kPlusOne);
        EXPECT_EQ(toDateKey("2025-03-07T23:30:00Z"), "2025-03-08");
    }
}

TEST(EpochSeconds, WholeSecondsOfAnInstantWithItsZone) {
    const ScopedTz zone(kNewYork); // the machine's zone plays no part
    const struct {
        const char* timestamp;
        // Optional rather than a reserved number, because -1 is a real result: the last second of
        // 1969.
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"2025-10-01T09:00:01.000Z", 1759309201},
        {"2025-10-01T09:00:01.999Z", 1759309201}, // the fraction is dropped, never rounded
        {"2025-10-01T11:00:01+02:00", 1759309201},
        {"2025-10-01", 1759276800},
        {"1969-12-31T23:59:59Z", -1},
        {"2025-10-01T09:00:01", std::nullopt}, // no zone: no instant
        {"1759309201", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(epochSeconds(c.timestamp), c.seconds) << c.timestamp;
    }
}

// Fractions of a millisecond are dropped, and -1 borrows from the previous second to end in .999.
// Years beyond four digits or below zero take a sign and six digits. No ScopedTz is needed, since
// the text is in UTC.
TEST(IsoUtc, WritesDateToIsoStringForm) {
    const struct {
        double ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1765705267250, "2025-12-14T09:41:07.250Z"},
        {1765705267250.9, "2025-12-14T09:41:07.250Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {8.64e15, "+275760-09-13T00:00:00.000Z"},
        {-8.64e15, "-271821-04-20T00:00:00.000Z"},
        {253402300800000, "+010000-01-01T00:00:00.000Z"},
        {-62167219200001, "-000001-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toIsoUtc(c.ms), c.text) << c.ms;
    }
    EXPECT_EQ(toIsoUtc(std::numeric_limits<double>::quiet_NaN()), "invalid");
}

// The batch converter must give exactly the per-call keys, also across clock changes and in
// zones with half- and quarter-hour offsets.
TEST(DateKeyConverter, AgreesWithToDateKeyAcrossTransitions) {
    const char* zones[] = {"UTC",
                           "Europe/Berlin",
                           "America/New_York",
                           "Asia/Kathmandu",
                           "Australia/Lord_Howe",
                           "America/St_Johns",
                           "Pacific/Chatham"};
    for (const char* zone : zones) {
        ScopedTz tz(zone);
        // Created after the zone is set and used for the whole year, so anything it keeps from one
        // call to the next is put to the test.
        DateKeyConverter convert;
        // Every 7 minutes and 13 seconds through 2025, plus a few odd forms.
        for (std::int64_t t = 1735689600; t < 1767225600; t += 7 * 60 + 13) {
            const std::string ts = toIsoUtc(static_cast<double>(t) * 1000);
            // An assertion that stops at the first mismatch; each zone has over 72,000 samples,
            // which could otherwise flood the output.
            ASSERT_EQ(convert(ts), toDateKey(std::string_view(ts))) << zone << " " << ts;
        }
        // The second text is 06:30 UTC, half an hour after New York's clocks go back. For the
        // unreadable one, both sides must fail alike.
        for (const char* ts : {"2025-03-30T01:59:59+00:00", "2025-11-02T05:30:00-01:00",
                               "2025-06-01", "2025-06-01T12:00:00", "not a date"}) {
            EXPECT_EQ(convert(ts), toDateKey(std::string_view(ts))) << zone << " " << ts;
        }
    }
}

} // namespace
} // namespace zelk::core
