/*
 * Checks how usage records become totals per local day and model. Records built by one helper go
 * through bucketByDay, whose result depends on two pieces of process-wide state: the time zone,
 * which decides the day, and the price table in use, which decides the cost. The tests set these
 * through scoped guards, so that a changed zone or table does not leak into the next test.
 */
#include "scoped_prices.hpp"
#include "scoped_tz.hpp"
#include "zelk/core/prices.hpp"
#include "zelk/core/usage.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

using testing::ScopedPriceCatalogue;
using testing::ScopedTz;

// cacheWrite1h is the part of cacheWrite written for one hour, not an addition to it; nullopt
// means that no split is known.
UsageEvent record(const char* timestamp, const char* model, double input, double output,
                  double cacheWrite = 0, std::optional<double> cacheWrite1h = std::nullopt,
                  double cacheRead = 0) {
    UsageEvent event;
    event.tool = ToolId::Claude;
    event.timestamp = timestamp;
    event.model = model;
    event.inputTokens = input;
    event.outputTokens = output;
    event.cacheWriteTokens = cacheWrite;
    event.cacheWrite1hTokens = cacheWrite1h;
    event.cacheReadTokens = cacheRead;
    return event;
}

TEST(Totals, EmptyAddAndSum) {
    UsageTotals a = emptyTotals();
    const UsageTotals b = emptyTotals();
    EXPECT_EQ(a, UsageTotals{});
    addTotals(a, UsageTotals{1000, 500, 10000, 20000, 0.25, 2});
    addTotals(a, UsageTotals{1, 2, 3, 4, 0.5, 1});
    EXPECT_EQ(a, (UsageTotals{1001, 502, 10003, 20004, 0.75, 3}));
    EXPECT_EQ(b, UsageTotals{}); // a fresh object each time
    // Only the four token counts are summed; the cost of 9.0 and the 7 unpriced records stay out.
    EXPECT_EQ(sumTokens(UsageTotals{1000, 500, 10000, 20000, 9.0, 7}), 31500);
}

TEST(BucketByDay, EmptyListGivesEmptyTable) {
    EXPECT_TRUE(bucketByDay({}).empty());
}

TEST(BucketByDay, DatesFollowTheLocalZone) {
    const std::vector<UsageEvent> events = {
        record("2025-03-07T22:30:00Z", "claude-sonnet-4-5", 1, 0),
        record("2025-03-07T23:30:00Z", "claude-sonnet-4-5", 2, 0),
    };
    {
        ScopedTz tz("UTC0");
        const DayModelUsage days = bucketByDay(events);
        ASSERT_EQ(days.size(), 1u);
        EXPECT_EQ(days.at("2025-03-07").at("claude-sonnet-4-5").inputTokens, 3);
    }
    {
        // POSIX zone strings count westwards, so -1 means one hour ahead of UTC. 23:30Z becomes
        // 00:30 on the 8th, while 22:30Z becomes 23:30 and stays on the 7th.
        ScopedTz tz("<+01>-1");
        const DayModelUsage days = bucketByDay(events);
        ASSERT_EQ(days.size(), 2u);
        EXPECT_EQ(days.at("2025-03-07").at("claude-sonnet-4-5").inputTokens, 1);
        EXPECT_EQ(days.at("2025-03-08").at("claude-sonnet-4-5").inputTokens, 2);
    }
}

TEST(BucketByDay, PricesEachRecordAndCountsUnpricedOnes) {
    // Pins the day key: in a zone twelve hours ahead, noon UTC would already fall on 2025-03-08.
    ScopedTz tz("UTC0");
    const char* ts = "2025-03-07T12:00:00Z";
    std::vector<UsageEvent> events = {
        record(ts, "claude-sonnet-4-5-20250929", 1000, 500, 10000, 4000, 20000),
        record(ts, "claude-sonnet-4-5-20250929", 0, 0), // priced at exactly 0
        record(ts, "gpt-5", 10, 1),
        record(ts, "gpt-5-2025-08-07", 20, 2),
        record("not a time", "gpt-5", 1, 1),
    };
    // Inputs run 0, 100, ... 900 and add up to 4500. Tokens of an unpriced model still count; its
    // cost stays 0 and the last total rises by one per record, here to 10.
    for (int i = 0; i < 10; ++i) {
        events.push_back(record(ts, "mystery-model", 100 * i, 1, 0, std::nullopt, 5));
    }
    const DayModelUsage days = bucketByDay(events);
    const ModelUsage& day = days.at("2025-03-07");
    // The 10000 cache writes split into 4000 for one hour and 6000 at the ordinary rate. In
    // dollars: 0.003 input + 0.0075 output + 0.0225 ordinary writes + 0.024 one-hour writes +
    // 0.006 reads = 0.063. The second record has no tokens but does have a price, so the unpriced
    // count stays 0.
    EXPECT_EQ(day.at("claude-sonnet-4-5-20250929"),
              (UsageTotals{1000, 500, 10000, 20000, 0.063, 0}));
    // Model ids are not normalised: two rows.
    EXPECT_EQ(day.at("gpt-5").inputTokens, 10);
    EXPECT_EQ(day.at("gpt-5-2025-08-07").inputTokens, 20);
    // Compared exactly, so the expected value is spelled out as a sum of products, zero cache-read
    // term included, rather than as a rounded literal.
    EXPECT_EQ(day.at("gpt-5").costUSD, 10 * 1.25e-6 + 0 * 1.25e-7 + 1 * 1e-5);
    EXPECT_EQ(day.at("mystery-model"), (UsageTotals{4500, 10, 0, 50, 0, 10}));
    // An unreadable timestamp is carried under a key that no view picks.
    EXPECT_EQ(days.at("invalid").at("gpt-5").inputTokens, 1);
}

TEST(BucketByDay, RecordedCostPricesOnlyWhatTheTableCannot) {
    ScopedTz tz("UTC0");
    const char* ts = "2025-03-07T12:00:00Z";
    std::vector<UsageEvent> events = {
        record(ts, "gpt-5", 1000, 100),     // priced by the table: its recorded cost is ignored
        record(ts, "mystery-model", 50, 5), // recorded cost
        record(ts, "mystery-model", 70, 7), // recorded cost
        record(ts, "mystery-model", 11, 1), // nothing recorded: unpriced
    };
    // Set by position, so these lines depend on the order of the list above.
    events[0].recordedCostUSD = 99.0;
    events[1].recordedCostUSD = 0.25;
    events[2].recordedCostUSD = 0.5;
    const DayModelUsage days = bucketByDay(events);
    const ModelUsage& day = days.at("2025-03-07");
    ASSERT_EQ(day.size(), 3u);
    // 1000 × $1.25/M + 100 × $10/M
    EXPECT_EQ(day.at("gpt-5").costUSD, 1000 * 1.25e-6 + 100 * 1e-5);
    // Recorded costs get a row of their own, apart from the unpriced record of the same model: 50
    // + 70 input, 5 + 7 output, 0.25 + 0.5 dollars, none unpriced.
    EXPECT_EQ(day.at("mystery-model (cost as recorded by Claude Code)"),
              (UsageTotals{120, 12, 0, 0, 0.75, 0}));
    EXPECT_EQ(day.at("mystery-model"), (UsageTotals{11, 1, 0, 0, 0, 1}));
}

TEST(BucketByDay, CostsComeFromTheTableInUseAtTheCall) {
    ScopedTz tz("UTC0");
    const std::vector<UsageEvent> events = {record("2025-03-07T12:00:00Z", "gpt-5", 1000000, 0)};
    // A copy, so doubling the price leaves the built-in table as it was.
    auto doubled = std::make_shared<PriceCatalogue>(builtinPriceCatalogue());
    doubled->at("gpt-5").input_cost_per_token = 2.5e-6;
    {
        // Needs a name: an unnamed temporary would put the old table back before the next line
        // ran.
        const ScopedPriceCatalogue inUse(doubled);
        EXPECT_EQ(bucketByDay(events).at("2025-03-07").at("gpt-5").costUSD, 1000000 * 2.5e-6);
    }
    // The same records now cost 1.25 instead of 2.5 dollars, so no price is kept from the earlier
    // call.
    EXPECT_EQ(bucketByDay(events).at("2025-03-07").at("gpt-5").costUSD, 1000000 * 1.25e-6);
}

} // namespace
} // namespace zelk::core
