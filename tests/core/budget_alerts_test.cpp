/*
 * Runs spend figures through the budget alert decision and checks which messages come out. A
 * budget has a line at 80 % and one at 100 %, and a line is told about once per period and budget
 * amount. What was told is kept in a ledger that goes into each decision and comes back updated,
 * so most tests are a sequence of passes whose order matters. The last two look at a single
 * decision in full and at the ledger's JSON form.
 */
#include "zelk/core/budget_alerts.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

// Filled by position: the figures are the date, the spend of that day and the spend of the month
// so far. An empty title list means that the pass must stay silent.
struct Pass {
    const char* what;
    Budgets budgets;
    SpendFigures figures;
    std::vector<std::string> titles; // the alerts this pass raises
};

// Runs the passes in order, each with what the ones before it sent.
void run(const std::vector<Pass>& passes, AlertLedger ledger = {}) {
    for (const auto& pass : passes) {
        const AlertDecision decision = decideBudgetAlerts(pass.budgets, pass.figures, ledger);
        std::vector<std::string> titles;
        for (const auto& alert : decision.alerts) {
            titles.push_back(alert.title);
        }
        EXPECT_EQ(titles, pass.titles) << pass.what;
        // The returned ledger takes the old one's place, also after a pass without alerts. Without
        // this step the next pass would raise the same line again.
        ledger = decision.ledger;
    }
}

constexpr double kDay = 40;
constexpr double kMonth = 400;

// 31.99 of 40 is 79.975 % and stays silent. When one pass crosses both lines, only the higher one
// is told, and the lower counts as told with it.
TEST(BudgetAlerts, EachLineOncePerDay) {
    const Budgets daily{kDay, std::nullopt};
    run({
        {"under 80 %", daily, {"2025-03-14", 31.99, 100}, {}},
        {"80 %",
         daily,
         {"2025-03-14", 32.5, 100.5},
         {"Zelk: $32.50 today \u2014 81% of your $40 daily budget"}},
        {"80 % again", daily, {"2025-03-14", 35, 103}, {}},
        {"100 %, to the cent",
         daily,
         {"2025-03-14", 40, 108},
         {"Zelk: $40.00 today \u2014 at your $40 daily budget"}},
        {"over, later", daily, {"2025-03-14", 41.2, 109.2}, {}},
        {"the next day, under", daily, {"2025-03-15", 2, 111.2}, {}},
        {"the next day, both lines in one pass",
         daily,
         {"2025-03-15", 41.2, 150.4},
         {"Zelk: $41.20 today \u2014 over your $40 daily budget"}},
        {"and not the 80 % line after it", daily, {"2025-03-15", 45, 154.2}, {}},
    });
}

// The period is the year and month of the date, so going from 30 to 31 March starts nothing new
// and 1 April does. Percentages are cut, not rounded: 330.5 of 400 is 82.6 % and reads 82 %.
TEST(BudgetAlerts, EachLineOncePerMonth) {
    const Budgets monthly{std::nullopt, kMonth};
    run({
        {"80 %",
         monthly,
         {"2025-03-30", 10, 330.5},
         {"Zelk: $330.50 this month \u2014 82% of your $400 monthly budget"}},
        {"the next day, still 80 %", monthly, {"2025-03-31", 20, 350.5}, {}},
        {"100 %",
         monthly,
         {"2025-03-31", 70, 400.5},
         {"Zelk: $400.50 this month \u2014 over your $400 monthly budget"}},
        {"a new month", monthly, {"2025-04-01", 5, 5}, {}},
        {"80 % in the new month",
         monthly,
         {"2025-04-20", 5, 320},
         {"Zelk: $320.00 this month \u2014 80% of your $400 monthly budget"}},
    });
}

// The ledger holds lines by budget amount. At $48 the 100 % line of $40 is new although its 80 %
// line was told, and $50 of $60 is past a line already told.
TEST(BudgetAlerts, ARaisedBudgetHasNewLinesAndOldLinesStayToldAbout) {
    run({
        {"80 % of $40",
         {kDay, std::nullopt},
         {"2025-03-14", 33, 33},
         {"Zelk: $33.00 today \u2014 82% of your $40 daily budget"}},
        {"raised to $60: 55 %", {60.0, std::nullopt}, {"2025-03-14", 33, 33}, {}},
        {"80 % of $60",
         {60.0, std::nullopt},
         {"2025-03-14", 48, 48},
         {"Zelk: $48.00 today \u2014 80% of your $60 daily budget"}},
        {"back to $40: over, never told",
         {kDay, std::nullopt},
         {"2025-03-14", 48, 48},
         {"Zelk: $48.00 today \u2014 over your $40 daily budget"}},
        {"$60 again, its 80 % line told already", {60.0, std::nullopt}, {"2025-03-14", 50, 50}, {}},
    });
}

TEST(BudgetAlerts, ARemovedBudgetRaisesNothingAndKeepsItsRecord) {
    run({
        {"80 %",
         {kDay, kMonth},
         {"2025-03-14", 33, 120},
         {"Zelk: $33.00 today \u2014 82% of your $40 daily budget"}},
        {"removed, then over", {std::nullopt, kMonth}, {"2025-03-14", 45, 132}, {}},
        {"set again the same day",
         {kDay, kMonth},
         {"2025-03-14", 45, 132},
         {"Zelk: $45.00 today \u2014 over your $40 daily budget"}},
        {"both removed", {}, {"2025-03-14", 500, 900}, {}},
    });
}

TEST(BudgetAlerts, DailyAndMonthlyInOnePassAndTheirTexts) {
    const AlertDecision decision =
        decideBudgetAlerts({kDay, 50.0}, {"2025-04-03", 41.2, 41.28}, {});
    ASSERT_EQ(decision.alerts.size(), 2u);
    const BudgetAlert& daily = decision.alerts[0];
    EXPECT_EQ(daily.kind, BudgetKind::Daily);
    EXPECT_EQ(daily.percent, 100);
    // 41.28 over 3 of 30 days: $412.80 by the month's end.
    EXPECT_EQ(daily.title, "Zelk: $41.20 today \u2014 over your $40 daily budget");
    EXPECT_EQ(daily.body, "On pace for $412.80 this month.");
    EXPECT_EQ(daily.tag, "zelk-budget-daily-2025-04-03-100");
    const BudgetAlert& monthly = decision.alerts[1];
    EXPECT_EQ(monthly.kind, BudgetKind::Monthly);
    EXPECT_EQ(monthly.percent, 80);
    EXPECT_EQ(monthly.title, "Zelk: $41.28 this month \u2014 82% of your $50 monthly budget");
    EXPECT_EQ(monthly.tag, "zelk-budget-monthly-2025-04-80");

    // Both daily lines are recorded though one daily alert was raised, which keeps the 80 % line
    // quiet later that day.
    const AlertLedger expected{{"2025-04-03", {{40, 80}, {40, 100}}}, {"2025-04", {{50, 80}}}};
    EXPECT_EQ(decision.ledger, expected);
}

TEST(BudgetAlerts, TheLedgerSurvivesItsJsonAndBadJsonSendsAgain) {
    const AlertLedger ledger{{"2025-04-03", {{40, 80}, {12.5, 100}}}, {"2025-04", {{100, 80}}}};
    EXPECT_EQ(alertLedgerFromJson(toJson(ledger)), ledger);
    // nlohmann::json sorts keys by default and writes a whole double as 40.0, so the text is the
    // same on each run.
    EXPECT_EQ(
        toJson(ledger).dump(),
        R"({"daily":{"lines":[{"budgetUSD":40.0,"percent":80},{"budgetUSD":12.5,"percent":100}],"period":"2025-04-03"},"monthly":{"lines":[{"budgetUSD":100.0,"percent":80}],"period":"2025-04"}})");
    // The shapes go from no object at all to a valid period with unusable lines. Reading must not
    // throw, and an entry that cannot be read is dropped.
    for (const char* text :
         {"null", "[]", R"({"daily":7})", R"({"daily":{"period":3,"lines":{}}})",
          R"({"daily":{"period":"2025-04-03","lines":[{"budgetUSD":"40","percent":80},7]}})"}) {
        const AlertLedger read = alertLedgerFromJson(Json::parse(text));
        EXPECT_TRUE(read.daily.lines.empty()) << text;
        // Nothing readable was sent, so the 80 % line alerts.
        EXPECT_EQ(
            decideBudgetAlerts({kDay, std::nullopt}, {"2025-04-03", 33, 33}, read).alerts.size(),
            1u)
            << text;
    }
}

} // namespace
} // namespace zelk::core
