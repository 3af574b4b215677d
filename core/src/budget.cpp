/*
 * Turns spending figures and dollar budgets into the levels, percentages, pace and texts a person
 * sees. Amounts are compared as whole cents taken from their printed form, so shownCents sits
 * under budgetLevel, budgetPercent and formatBudget. Budgets are checked by checkBudget, and
 * budgetFromSetting turns its refusal into no budget. dayCost and monthToDateCost draw spending
 * from per-day rollups, the kind of figure monthPace and trayTitle work on. No state is kept
 * between calls.
 */
#include "zelk/core/budget.hpp"

#include "zelk/core/money.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace zelk::core {

namespace {

// The amount as the money format shows it, in cents: the same rounding, so that the figure
// a person reads and the line it is compared with never disagree.
std::int64_t shownCents(double amount) {
    // 12.3 prints as "12.30", loses its point and parses as 1230. The sign is noted before the
    // erase and put back at the end.
    std::string text = formatFixed(amount, 2);
    const bool negative = !text.empty() && text.front() == '-';
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == '-' || c == '.'; }),
        text.end());
    std::int64_t cents = 0;
    auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), cents);
    if (failed != std::errc() || end != text.data() + text.size()) {
        return 0; // NaN; budgets and costs are finite
    }
    return negative ? -cents : cents;
}

// `month` must be 1 to 12, since it indexes the table unchecked. A century year is leap only when
// 400 divides it: February has 29 days in 2000 but 28 in 1900.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Leftover characters count as failure: "1x" yields 1 but stops short of the end.
bool readNumber(std::string_view text, int& out) {
    auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), out);
    return failed == std::errc() && end == text.data() + text.size();
}

} // namespace

Result<double> checkBudget(const Json& value) {
    if (!value.is_number()) {
        return Error{std::string("a budget is a number of dollars, not ") +
                     (value.is_string() ? "a text" : value.type_name())};
    }
    const double amount = value.get<double>();
    if (!std::isfinite(amount)) {
        return Error{"a budget is a number of dollars"};
    }
    if (amount <= 0) {
        return Error{"a budget must be more than $0"};
    }
    if (amount > kMaxBudgetUSD) {
        return Error{"a budget can be at most " + formatBudget(kMaxBudgetUSD)};
    }
    // 0.125 becomes 12.5, rounds to 13 and comes back as 0.13, so it is refused. An amount below
    // half a cent rounds to 0 and fails too, which makes one cent the smallest budget accepted.
    if (std::round(amount * 100) / 100 != amount) {
        return Error{"a budget has at most two decimals (whole cents), not " +
                     formatJsNumber(amount)};
    }
    return amount;
}

// A missing setting and an invalid one look the same to the caller; the reason for a refusal is
// dropped.
std::optional<double> budgetFromSetting(const std::optional<Json>& value) {
    if (!value) {
        return std::nullopt;
    }
    auto checked = checkBudget(*value);
    if (!checked) {
        return std::nullopt;
    }
    return *checked;
}

BudgetLevel budgetLevel(double spentUSD, double budgetUSD) {
    const std::int64_t spent = shownCents(spentUSD);
    const std::int64_t budget = shownCents(budgetUSD);
    if (spent >= budget) {
        return BudgetLevel::Reached;
    }
    if (spent * 100 >= budget * kWarningPercent) {
        return BudgetLevel::Warning;
    }
    return BudgetLevel::Under;
}

// Division rounds down: 1999 of 2000 cents gives 99, so 100 appears only once the budget is
// reached. Negative spending counts as 0.
int budgetPercent(double spentUSD, double budgetUSD) {
    const std::int64_t budget = shownCents(budgetUSD);
    if (budget <= 0) {
        return 0;
    }
    return static_cast<int>(std::max<std::int64_t>(0, shownCents(spentUSD)) * 100 / budget);
}

const char* levelName(BudgetLevel level) {
    switch (level) {
    case BudgetLevel::Warning:
        return "warning";
    case BudgetLevel::Reached:
        return "reached";
    case BudgetLevel::Under:
        break;
    }
    return "under";
}

std::string formatBudget(double budgetUSD) {
    if (shownCents(budgetUSD) % 100 == 0) {
        return "$" + formatFixed(budgetUSD, 0);
    }
    return formatMoney(budgetUSD);
}

// Length and dashes are tested before the substrings are cut, and the month before daysInMonth
// uses it as an index. A date that fails gives a default MonthPace. The pace is linear: $30 by day
// 10 of a 30-day month gives $90.
MonthPace monthPace(double monthToDateUSD, const DateKey& today) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (today.size() != 10 || today[4] != '-' || today[7] != '-' ||
        !readNumber(std::string_view(today).substr(0, 4), year) ||
        !readNumber(std::string_view(today).substr(5, 2), month) ||
        !readNumber(std::string_view(today).substr(8, 2), day) || month < 1 || month > 12 ||
        day < 1 || day > daysInMonth(year, month)) {
        return {};
    }
    MonthPace pace;
    pace.daysElapsed = day;
    pace.daysInMonth = daysInMonth(year, month);
    pace.paceUSD = monthToDateUSD / pace.daysElapsed * pace.daysInMonth;
    return pace;
}

// The binary search needs `rollups` sorted by ascending date; a day without a rollup costs 0.
double dayCost(const std::vector<DailyRollup>& rollups, const DateKey& today) {
    const auto found = std::lower_bound(
        rollups.begin(), rollups.end(), today,
        [](const DailyRollup& rollup, const DateKey& date) { return rollup.date < date; });
    return found != rollups.end() && found->date == today ? found->totalCostUSD : 0;
}

double monthToDateCost(const std::vector<DailyRollup>& rollups, const DateKey& today) {
    const std::string month = today.substr(0, 7);
    double sum = 0;
    for (const auto& rollup : rollups) {
        if (rollup.date.starts_with(month)) {
            sum += rollup.totalCostUSD;
        }
    }
    return sum;
}

// The amount is today's even when only the monthly budget is reached; a budget that is not set
// never adds the mark.
std::string trayTitle(double todayUSD, double monthToDateUSD, const Budgets& budgets) {
    const bool reached =
        (budgets.dailyUSD && budgetLevel(todayUSD, *budgets.dailyUSD) == BudgetLevel::Reached) ||
        (budgets.monthlyUSD &&
         budgetLevel(monthToDateUSD, *budgets.monthlyUSD) == BudgetLevel::Reached);
    return formatMoney(todayUSD) + (reached ? kBudgetMark : "");
}

} // namespace zelk::core
