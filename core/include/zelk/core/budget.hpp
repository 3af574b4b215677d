#pragma once
// Spend control: the daily and monthly budgets, how far a figure has come towards one, the
// month's pace and the menu-bar title that shows a budget reached.
//
// A line counts as reached when the amount as the money format shows it reaches it, so a
// title reading $40.00 beside a $40 budget always carries the mark. Budgets are whole cents
// and shown amounts are whole cents, so every comparison is one of integers.

#include "zelk/core/json.hpp"
#include "zelk/core/result.hpp"
#include "zelk/core/rollups.hpp"
#include "zelk/core/usage.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zelk::core {

// Large enough for any team's spending, small enough that cents stay exact in a double.
inline constexpr double kMaxBudgetUSD = 1'000'000;

struct Budgets {
    std::optional<double> dailyUSD;   // none: no daily budget
    std::optional<double> monthlyUSD; // none: no monthly budget

    bool operator==(const Budgets&) const = default;
};

// A budget as "settings.json" holds it: a number of dollars above 0, at most
// kMaxBudgetUSD, in whole cents (the double nearest to an amount with two decimals). The
// error says what is wrong with the value, for a person to read.
Result<double> checkBudget(const Json& value);

// The budget a setting holds; none when it is absent, null or not a valid budget.
std::optional<double> budgetFromSetting(const std::optional<Json>& value);

enum class BudgetLevel {
    Under,   // below 80 %
    Warning, // 80 % or more
    Reached, // 100 % or more
};

inline constexpr int kWarningPercent = 80;

BudgetLevel budgetLevel(double spentUSD, double budgetUSD);

// How much of the budget is used, in whole percent rounded down, on the amount as shown: 79
// until the 80 % line is reached, 100 once the budget is.
int budgetPercent(double spentUSD, double budgetUSD);

// "under", "warning" or "reached".
const char* levelName(BudgetLevel level);

// A budget as the texts name it: "$40" for whole dollars, "$12.50" otherwise.
std::string formatBudget(double budgetUSD);

struct MonthPace {
    int daysElapsed = 0; // today counts as a whole day
    int daysInMonth = 0;
    double paceUSD = 0;

    bool operator==(const MonthPace&) const = default;
};

// The month's projection on the local date `today`: the cost so far this month ÷ the days
// elapsed × the days in the month, in doubles, in that order. Days are calendar days, so a
// daylight-saving change makes no difference. A `today` that is no date gives zeros.
MonthPace monthPace(double monthToDateUSD, const DateKey& today);

// The total cost of the rollup dated `today`, 0 when there is none.
double dayCost(const std::vector<DailyRollup>& rollups, const DateKey& today);

// The total cost of every rollup in the month of `today`, days after today included (a log
// dated ahead counts where the page counts it too).
double monthToDateCost(const std::vector<DailyRollup>& rollups, const DateKey& today);

// Follows the amount in the title once a budget is reached: plain text, without emoji
// presentation, so it reads alike in the macOS menu bar, every Linux tray and a terminal.
inline constexpr const char* kBudgetMark = " !";

// Today's cost in the money format, followed by kBudgetMark once today's cost reaches the
// daily budget or the month's reaches the monthly budget.
std::string trayTitle(double todayUSD, double monthToDateUSD, const Budgets& budgets);

} // namespace zelk::core
