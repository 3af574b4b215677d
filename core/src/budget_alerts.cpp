/*
 * Decides which budget alerts are due and records them, so that one crossing is told once per
 * period. decideBudgetAlerts builds a Figure for each budget that is set and passes it to decide
 * with that kind's part of the ledger. decide compares the lines crossed now with those recorded,
 * adds the new ones and words at most one alert. The updated ledger comes back with the alerts and
 * must be given to the next call, or the same alerts come again. The JSON functions carry the
 * ledger between runs.
 */
#include "zelk/core/budget_alerts.hpp"

#include "zelk/core/money.hpp"

#include <algorithm>

namespace zelk::core {

namespace {

Json toJson(const SentLines& sent) {
    Json lines = Json::array();
    for (const auto& line : sent.lines) {
        lines.push_back(Json{{"budgetUSD", line.budgetUSD}, {"percent", line.percent}});
    }
    return Json{{"lines", std::move(lines)}, {"period", sent.period}};
}

// Reads leniently: a member of the wrong type is skipped and the rest is kept. Without a period
// the record has an empty one, which decide takes for an old period and clears.
SentLines sentLinesFromJson(const Json& value) {
    SentLines sent;
    if (!value.is_object()) {
        return sent;
    }
    if (auto period = value.find("period"); period != value.end() && period->is_string()) {
        sent.period = period->get<std::string>();
    }
    if (auto lines = value.find("lines"); lines != value.end() && lines->is_array()) {
        for (const Json& line : *lines) {
            if (!line.is_object()) {
                continue;
            }
            auto budget = line.find("budgetUSD");
            auto percent = line.find("percent");
            if (budget != line.end() && budget->is_number() && percent != line.end() &&
                percent->is_number_integer()) {
                sent.lines.push_back({budget->get<double>(), percent->get<int>()});
            }
        }
    }
    return sent;
}

struct Figure {
    BudgetKind kind;
    double budgetUSD;
    double spentUSD;
    std::string period;
    const char* when; // "today", "this month"
};

// The line crossed by `figure` that was not told about yet, if any, and the record with it.
std::optional<BudgetAlert> decide(const Figure& figure, double paceUSD, SentLines& sent) {
    // A new day or month starts with an empty record, so its lines can be told about again.
    if (sent.period != figure.period) {
        sent = SentLines{figure.period, {}};
    }
    const BudgetLevel level = budgetLevel(figure.spentUSD, figure.budgetUSD);
    // Filled in ascending order, which lets `fresh.back()` below be the highest new line.
    std::vector<int> crossed;
    if (level != BudgetLevel::Under) {
        crossed.push_back(kWarningPercent);
    }
    if (level == BudgetLevel::Reached) {
        crossed.push_back(100);
    }
    std::vector<int> fresh;
    // A line is a budget amount together with a percentage, so changing a $50 budget to $60 makes
    // its lines new within the same period. Spending that jumps straight past the budget records
    // both lines but gives one alert, for 100; falling back to the warning level later stays
    // silent.
    for (int percent : crossed) {
        const SentLine line{figure.budgetUSD, percent};
        if (std::find(sent.lines.begin(), sent.lines.end(), line) == sent.lines.end()) {
            fresh.push_back(percent);
            sent.lines.push_back(line);
        }
    }
    if (fresh.empty()) {
        return std::nullopt;
    }

    BudgetAlert alert;
    alert.kind = figure.kind;
    alert.percent = fresh.back();
    const std::string budget = formatBudget(figure.budgetUSD) + " " + kindName(figure.kind);
    std::string where;
    // "At" or "over" is chosen by comparing printed amounts: $10.004 against a $10 budget reads
    // "at", since both print alike.
    if (alert.percent == kWarningPercent) {
        // The share itself: "80%" would understate a pass that jumped from 70 % to 95 %.
        where = std::to_string(budgetPercent(figure.spentUSD, figure.budgetUSD)) + "% of your " +
                budget + " budget";
    } else if (formatMoney(figure.spentUSD) == formatMoney(figure.budgetUSD)) {
        where = "at your " + budget + " budget";
    } else {
        where = "over your " + budget + " budget";
    }
    alert.title = "Zelk: " + formatMoney(figure.spentUSD) + " " + figure.when + " \u2014 " + where;
    alert.body = "On pace for " + formatMoney(paceUSD) + " this month.";
    // The tag differs by kind, period and line, for example "zelk-budget-daily-2025-03-14-100";
    // the budget amount is not part of it.
    alert.tag = std::string("zelk-budget-") + kindName(figure.kind) + "-" + figure.period + "-" +
                std::to_string(alert.percent);
    return alert;
}

} // namespace

const char* kindName(BudgetKind kind) {
    return kind == BudgetKind::Monthly ? "monthly" : "daily";
}

Json toJson(const AlertLedger& ledger) {
    return Json{{"daily", toJson(ledger.daily)}, {"monthly", toJson(ledger.monthly)}};
}

AlertLedger alertLedgerFromJson(const Json& value) {
    AlertLedger ledger;
    if (!value.is_object()) {
        return ledger;
    }
    if (auto daily = value.find("daily"); daily != value.end()) {
        ledger.daily = sentLinesFromJson(*daily);
    }
    if (auto monthly = value.find("monthly"); monthly != value.end()) {
        ledger.monthly = sentLinesFromJson(*monthly);
    }
    return ledger;
}

AlertDecision decideBudgetAlerts(const Budgets& budgets, const SpendFigures& figures,
                                 const AlertLedger& sent) {
    // Starts from a copy of the old ledger, so a kind without a budget keeps its record unchanged.
    AlertDecision decision{{}, sent};
    // Both kinds of alert quote this monthly pace, the daily one too.
    const double pace = monthPace(figures.monthToDateUSD, figures.today).paceUSD;
    if (budgets.dailyUSD) {
        const Figure daily{BudgetKind::Daily, *budgets.dailyUSD, figures.todayUSD, figures.today,
                           "today"};
        if (auto alert = decide(daily, pace, decision.ledger.daily)) {
            decision.alerts.push_back(std::move(*alert));
        }
    }
    if (budgets.monthlyUSD) {
        // The period is the "YYYY-MM" part of the date, so the record lasts until the month
        // changes.
        const Figure monthly{BudgetKind::Monthly, *budgets.monthlyUSD, figures.monthToDateUSD,
                             figures.today.substr(0, 7), "this month"};
        if (auto alert = decide(monthly, pace, decision.ledger.monthly)) {
            decision.alerts.push_back(std::move(*alert));
        }
    }
    return decision;
}

} // namespace zelk::core
