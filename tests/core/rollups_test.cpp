/*
 * Feeds hand-made usage sources to buildDailyRollups and checks the rollup it returns for each
 * date. Each source carries a tool, an optional project and usage per date and model; the builder
 * adds these up by tool, by model and by project, next to the day's cost and token totals. The
 * same usage therefore appears in three cuts, which must agree with each other and with the
 * totals. Empty input, a missing project and the order of the dates have cases of their own.
 */
#include "zelk/core/rollups.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace zelk::core {
namespace {

UsageTotals totals(double input, double output, double cacheWrite, double cacheRead, double cost,
                   double unpriced = 0) {
    return UsageTotals{input, output, cacheWrite, cacheRead, cost, unpriced};
}

TEST(Rollups, NothingInNothingOut) {
    EXPECT_TRUE(buildDailyRollups({}).empty());
    // A source whose day map is empty adds no date, so its tool and project leave no trace either.
    EXPECT_TRUE(buildDailyRollups({UsageSource{ToolId::Claude, "/p", {}}}).empty());
}

TEST(Rollups, ADateWithAnEmptyModelMapStillYieldsARollup) {
    const auto rollups =
        buildDailyRollups({UsageSource{ToolId::Codex, std::nullopt, {{"2025-03-07", {}}}}});
    ASSERT_EQ(rollups.size(), 1u);
    // The date alone creates the rollup. With no model under it, even the Codex source gets no
    // entry by tool or project, and both totals stay 0.
    EXPECT_EQ(rollups[0], (DailyRollup{"2025-03-07", {}, {}, {}, 0, 0}));
}

TEST(Rollups, MergesToolsModelsAndProjects) {
    const std::vector<UsageSource> sources = {
        {ToolId::Claude,
         "/p",
         {{"2025-03-07", {{"claude-sonnet-4-5", totals(1000, 500, 10000, 20000, 0.5)}}}}},
        {ToolId::Claude,
         "/p",
         {{"2025-03-07",
           {{"claude-sonnet-4-5", totals(1, 1, 0, 0, 0.25)},
            {"claude-haiku-4-5", totals(2, 2, 0, 0, 0.125)}}}}},
        {ToolId::Codex, std::nullopt, {{"2025-03-07", {{"gpt-5", totals(10, 1, 0, 5, 0.0625)}}}}},
        {ToolId::Codex, "", {{"2025-03-07", {{"mystery", totals(7, 0, 0, 0, 0, 3)}}}}},
        {ToolId::Cursor,
         std::nullopt,
         {{"2025-03-07", {{"gpt-5", totals(100, 10, 0, 0, 1)}}},
          {"2025-03-09", {{"claude-sonnet-4-5", totals(5, 5, 0, 0, 2)}}}}},
    };
    // The costs are sums of powers of two, so doubles hold them exactly and the checks can use
    // plain equality: Claude's 0.5 + 0.25 + 0.125 is exactly 0.875.
    const auto rollups = buildDailyRollups(sources);
    ASSERT_EQ(rollups.size(), 2u);
    const DailyRollup& day = rollups[0];
    EXPECT_EQ(day.date, "2025-03-07");
    EXPECT_EQ(day.byTool.size(), 3u);
    EXPECT_EQ(day.byTool.at(ToolId::Claude), totals(1003, 503, 10000, 20000, 0.875));
    EXPECT_EQ(day.byTool.at(ToolId::Codex), totals(17, 1, 0, 5, 0.0625, 3));
    EXPECT_EQ(day.byModel.at("claude-sonnet-4-5"), totals(1001, 501, 10000, 20000, 0.75));
    EXPECT_EQ(day.byModel.at("gpt-5"), totals(110, 11, 0, 5, 1.0625)); // codex and cursor
    EXPECT_EQ(day.byModel.at("mystery").unpricedEvents, 3);
    EXPECT_EQ(day.byProject.at("/p"), totals(1003, 503, 10000, 20000, 0.875));
    // Codex without project and Cursor share "(unknown)"; the empty project stays apart.
    EXPECT_EQ(day.byProject.at("(unknown)"), totals(110, 11, 0, 5, 1.0625));
    EXPECT_EQ(day.byProject.at(""), totals(7, 0, 0, 0, 0, 3));
    EXPECT_EQ(day.totalCostUSD, 0.5 + 0.25 + 0.125 + 0.0625 + 0 + 1);
    EXPECT_EQ(day.totalTokens, 31500 + 2 + 4 + 16 + 7 + 110);

    const DailyRollup& cursorOnly = rollups[1];
    EXPECT_EQ(cursorOnly.date, "2025-03-09");
    EXPECT_EQ(cursorOnly.byTool.size(), 1u);
    EXPECT_TRUE(cursorOnly.byTool.contains(ToolId::Cursor));
    EXPECT_EQ(cursorOnly.byProject.size(), 1u);
    EXPECT_TRUE(cursorOnly.byProject.contains("(unknown)"));

    // Every cut sums to the day's totals.
    const auto expectSums = [](const DailyRollup& r, const auto& cut) {
        double cost = 0, tokens = 0;
        for (const auto& [name, t] : cut) {
            cost += t.costUSD;
            tokens += sumTokens(t);
        }
        // Each cut adds the costs in its own order, which may round differently, so a few last
        // bits are allowed. Token counts are whole numbers and must match exactly.
        EXPECT_DOUBLE_EQ(cost, r.totalCostUSD);
        EXPECT_EQ(tokens, r.totalTokens);
    };
    for (const DailyRollup& r : rollups) {
        expectSums(r, r.byTool);
        expectSums(r, r.byModel);
        expectSums(r, r.byProject);
    }
}

TEST(Rollups, AscendingDatesWhateverTheSourceOrder) {
    std::vector<UsageSource> sources = {
        {ToolId::Claude, "/a", {{"2025-03-09", {{"m", totals(1, 0, 0, 0, 0)}}}}},
        {ToolId::Codex, "/b", {{"2024-12-31", {{"m", totals(1, 0, 0, 0, 0)}}}}},
        {ToolId::Cursor,
         std::nullopt,
         {{"2025-03-07", {{"m", totals(1, 0, 0, 0, 0)}}},
          {"invalid", {{"m", totals(1, 0, 0, 0, 0)}}}}},
    };
    const std::vector<DateKey> expected = {"2024-12-31", "2025-03-07", "2025-03-09", "invalid"};
    // Three turns by one place put each of the three sources first once. The key "invalid" is
    // ordered as plain text, after the dates, because a letter sorts above a digit.
    for (int i = 0; i < 3; ++i) {
        std::rotate(sources.begin(), sources.begin() + 1, sources.end());
        std::vector<DateKey> dates;
        for (const DailyRollup& r : buildDailyRollups(sources)) {
            dates.push_back(r.date);
        }
        EXPECT_EQ(dates, expected);
    }
}

} // namespace
} // namespace zelk::core
