#pragma once
// When to tell the user that a budget line was crossed: once per budget, per line (80 % and
// 100 %), per period (the day for the daily budget, the month for the monthly one), however
// many passes and restarts there are. The rule is a pure function of the figures and of what
// was sent before, which the caller keeps (the refresh engine keeps it in "cache.json").
//
// A line is the pair of a budget amount and a percentage: after a budget is raised (or
// lowered), the lines of the new amount are new lines and alert when crossed; a line already
// told about in the period is never told about again, whatever the budget did in between.
// When one pass crosses both lines of a budget, only the 100 % alert is raised and both count
// as sent. A budget that is not set raises nothing and leaves its record alone.

#include "zelk/core/budget.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/usage.hpp"

#include <string>
#include <vector>

namespace zelk::core {

enum class BudgetKind { Daily, Monthly };

// "daily" or "monthly".
const char* kindName(BudgetKind kind);

struct SentLine {
    double budgetUSD = 0;
    int percent = 0; // kWarningPercent or 100

    bool operator==(const SentLine&) const = default;
};

// What was sent for one budget in one period: the period's key (a DateKey for the daily
// budget, YYYY-MM for the monthly one) and the lines told about in it.
struct SentLines {
    std::string period;
    std::vector<SentLine> lines;

    bool operator==(const SentLines&) const = default;
};

struct AlertLedger {
    SentLines daily;
    SentLines monthly;

    bool operator==(const AlertLedger&) const = default;
};

// {"daily": {"lines": [{"budgetUSD", "percent"}], "period"}, "monthly": {...}}.
Json toJson(const AlertLedger& ledger);
// Lenient: what cannot be read counts as nothing sent.
AlertLedger alertLedgerFromJson(const Json& value);

// One desktop notification. `title` and `body` are plain text of one line each; `tag` names
// the line and its period, so that a notification raised twice replaces itself.
struct BudgetAlert {
    BudgetKind kind = BudgetKind::Daily;
    int percent = 0;
    std::string title; // "Zelk: $41.20 today — over your $40 daily budget"
    std::string body;  // "On pace for $1236.00 this month."
    std::string tag;   // "zelk-budget-daily-2025-03-14-100"

    bool operator==(const BudgetAlert&) const = default;
};

// The figures a pass has: today's local date, today's cost and the month's cost so far.
struct SpendFigures {
    DateKey today;
    double todayUSD = 0;
    double monthToDateUSD = 0;
};

struct AlertDecision {
    std::vector<BudgetAlert> alerts; // daily first
    AlertLedger ledger;              // what was sent, these alerts included
};

AlertDecision decideBudgetAlerts(const Budgets& budgets, const SpendFigures& figures,
                                 const AlertLedger& sent);

} // namespace zelk::core
