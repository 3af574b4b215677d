/*
 * Checks the budget arithmetic: the month's pace, the level and percentage of a budget, its texts,
 * the check on the setting, and the day and month sums taken from rollups. The shared cases come
 * from budgets.json through one loader, and the others stand beside their test. Where money is
 * shown, the tests compare the finished text, so rounding to cents is part of what they hold
 * fixed.
 */
#include "scoped_tz.hpp"
#include "zelk/core/budget.hpp"
#include "zelk/core/date_key.hpp"
#include "zelk/core/money.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace zelk::core {
namespace {

// A section that is missing comes back as null with size 0 and not as an error, which is why the
// pace and level tests check the size before they loop.
Json vectors(const char* section) {
    std::ifstream in(std::string(ZELK_TEST_VECTORS) + "/budgets.json");
    EXPECT_TRUE(in);
    return Json::parse(in)[section];
}

// The page reads the same table, so the two paces cannot drift apart.
TEST(SharedVectors, Pace) {
    const Json cases = vectors("pace");
    ASSERT_GE(cases.size(), 8u);
    for (const auto& c : cases) {
        const std::string name = c["name"].get<std::string>();
        // The zone has to be set before toDateKey runs, because the same instant can fall on
        // different days, or even months, in different zones.
        testing::ScopedTz zone(c["tz"].get<std::string>().c_str());
        const DateKey today = toDateKey(c["now"].get<std::string>());
        const MonthPace pace = monthPace(c["monthToDateUSD"].get<double>(), today);
        EXPECT_EQ(pace.daysElapsed, c["daysElapsed"].get<int>()) << name;
        EXPECT_EQ(pace.daysInMonth, c["daysInMonth"].get<int>()) << name;
        EXPECT_EQ(formatMoney(pace.paceUSD), c["text"].get<std::string>()) << name;
    }
}

TEST(SharedVectors, BudgetLevels) {
    const Json cases = vectors("levels");
    ASSERT_GE(cases.size(), 10u);
    for (const auto& c : cases) {
        const double spent = c["spentUSD"].get<double>();
        const double budget = c["budgetUSD"].get<double>();
        EXPECT_STREQ(levelName(budgetLevel(spent, budget)), c["level"].get<std::string>().c_str())
            << c.dump();
        EXPECT_EQ(budgetPercent(spent, budget), c["percent"].get<int>()) << c.dump();
    }
}

TEST(SharedVectors, BudgetTexts) {
    for (const auto& c : vectors("budgetText")) {
        EXPECT_EQ(formatBudget(c["budgetUSD"].get<double>()), c["text"].get<std::string>());
    }
}

TEST(Pace, ADateThatIsNoDateGivesZeros) {
    // Covers a month and days that do not exist, a missing leading zero, and a text that is as
    // long as a date.
    for (const char* key :
         {"", "2025-13-01", "2025-02-29", "2025-04-31", "2025-1-01", "junk-dates"}) {
        EXPECT_EQ(monthPace(10, key), MonthPace{}) << key;
    }
}

TEST(Budget, ChecksWhatTheSettingHolds) {
    // Both limits belong to the range: one cent and $1,000,000 pass. A third decimal is refused,
    // not rounded.
    const struct {
        Json value;
        std::optional<double> accepted;
        const char* error; // part of the message
    } cases[] = {
        {40, 40, ""},
        {12.5, 12.5, ""},
        {12.34, 12.34, ""},
        {0.01, 0.01, ""},
        {1'000'000, 1'000'000, ""},
        {0, std::nullopt, "more than $0"},
        {-5, std::nullopt, "more than $0"},
        {12.345, std::nullopt, "at most two decimals (whole cents), not 12.345"},
        {1'000'000.01, std::nullopt, "at most $1000000"},
        {"40", std::nullopt, "not a text"},
        {nullptr, std::nullopt, "not null"},
        {true, std::nullopt, "not boolean"},
        {Json::array({40}), std::nullopt, "not array"},
    };
    for (const auto& c : cases) {
        auto checked = checkBudget(c.value);
        EXPECT_EQ(checked.ok(), c.accepted.has_value()) << c.value.dump();
        if (checked) {
            EXPECT_EQ(*checked, *c.accepted);
            EXPECT_EQ(budgetFromSetting(c.value), c.accepted);
        } else {
            EXPECT_NE(checked.error().message.find(c.error), std::string::npos)
                << checked.error().message;
            EXPECT_EQ(budgetFromSetting(c.value), std::nullopt);
        }
    }
    EXPECT_EQ(budgetFromSetting(std::nullopt), std::nullopt);
}

TEST(Budget, TitleCarriesTheMarkOnceALineIsReachedAsShown) {
    // The mark goes by the amounts in cents: 39.996 reads $40.00 and counts as reached, 39.994
    // reads $39.99 and does not. The title shows today's spend even where the month sets the mark.
    const struct {
        double today;
        double month;
        Budgets budgets;
        const char* title;
    } cases[] = {
        {12.34, 300, {}, "$12.34"},
        {32, 300, {40.0, std::nullopt}, "$32.00"}, // 80 %: no mark
        {39.994, 300, {40.0, std::nullopt}, "$39.99"},
        {39.996, 300, {40.0, std::nullopt}, "$40.00 !"}, // reads $40.00: reached
        {41.2, 300, {40.0, std::nullopt}, "$41.20 !"},
        {5, 400, {40.0, 400.0}, "$5.00 !"}, // the month reached
        {5, 399.99, {40.0, 400.0}, "$5.00"},
        {0, 0, {0.01, 0.01}, "$0.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trayTitle(c.today, c.month, c.budgets), c.title) << c.today << " " << c.month;
    }
}

TEST(Budget, DayAndMonthFiguresFromRollups) {
    const auto rollup = [](const char* date, double cost) {
        DailyRollup r;
        r.date = date;
        r.totalCostUSD = cost;
        return r;
    };
    const std::vector<DailyRollup> rollups = {rollup("2025-02-28", 7), rollup("2025-03-01", 1.25),
                                              rollup("2025-03-14", 2.5), rollup("2025-03-15", 4),
                                              rollup("2025-04-01", 9)};
    EXPECT_EQ(dayCost(rollups, "2025-03-14"), 2.5);
    EXPECT_EQ(dayCost(rollups, "2025-03-13"), 0);
    // 1.25 + 2.5 + 4, without the days of February and April. These values are exact in binary, so
    // they can be compared with EXPECT_EQ.
    EXPECT_EQ(monthToDateCost(rollups, "2025-03-14"),
              7.75); // a day ahead counts as the page counts it
    EXPECT_EQ(monthToDateCost(rollups, "2025-05-01"), 0);
    EXPECT_EQ(monthToDateCost({}, "2025-03-14"), 0);
}

} // namespace
} // namespace zelk::core
