#include "report.hpp"

#include "database_usage.hpp"
#include "log_folders.hpp"
#include "prices.hpp"
#include "report_prices.hpp"
#include "report_view.hpp"
#include "text_columns.hpp"
#include "zelk/core/budget.hpp"
#include "zelk/core/date_key.hpp"
#include "zelk/core/file_scope.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/money.hpp"
#include "zelk/core/rollups.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/core/tools.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/engine/scan_state_file.hpp"
#include "zelk/engine/settings.hpp"
#include "zelk/engine/snapshot.hpp"
#include "zelk/facilities/local_zone.hpp"
#include "zelk/facilities/parallel_for.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <map>
#include <optional>
#include <string>

namespace zelk::app {

namespace {

using core::DailyRollup;

constexpr int kDays = 14;
constexpr int kBarWidth = 32;

// The local date n days before now, by calendar arithmetic (month ends, leap days and
// daylight-saving changes included).
std::string dayKeyDaysAgo(int days, std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_mday -= days;
    local.tm_hour = 12; // no daylight-saving gap or overlap can move noon to another date
    local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    std::mktime(&local);
    char key[40];
    std::snprintf(key, sizeof key, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return key;
}

// "A", "A or B", "A, B or C".
std::string listed(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += i + 1 == names.size() ? " or " : ", ";
        }
        text += names[i];
    }
    return text;
}

std::string bar(double cost, double scaleMax) {
    if (cost <= 0) {
        return "";
    }
    const int cells = std::max(1, static_cast<int>(cost / scaleMax * kBarWidth + 0.5));
    std::string text;
    for (int i = 0; i < cells; ++i) {
        text += "\xE2\x96\x88"; // full block
    }
    return text;
}

// "$40, 82% used", with how far the line is once 80 % of it is reached.
std::string budgetLine(double spent, double budget) {
    std::string text = core::formatBudget(budget) + ", " +
                       std::to_string(core::budgetPercent(spent, budget)) + "% used";
    switch (core::budgetLevel(spent, budget)) {
    case core::BudgetLevel::Reached:
        return text + ", reached";
    case core::BudgetLevel::Warning:
        return text + ", past " + std::to_string(core::kWarningPercent) + "%";
    case core::BudgetLevel::Under:
        break;
    }
    return text;
}

void printSummary(std::ostream& out, const std::vector<DailyRollup>& rollups, std::time_t now,
                  const core::Budgets& budgets) {
    std::map<std::string, const DailyRollup*> byDate;
    for (const auto& rollup : rollups) {
        byDate.emplace(rollup.date, &rollup);
    }
    const std::string today = dayKeyDaysAgo(0, now);
    const auto found = byDate.find(today);
    const DailyRollup* todays = found == byDate.end() ? nullptr : found->second;
    double month = 0;
    for (const auto& rollup : rollups) {
        if (rollup.date.starts_with(today.substr(0, 7))) {
            month += rollup.totalCostUSD;
        }
    }

    out << "Zelk usage on " << today << "\n\n";
    out << padRight("Today", 14) << core::formatMoney(todays ? todays->totalCostUSD : 0) << "\n";
    out << padRight("This month", 14) << core::formatMoney(month) << "\n";
    out << padRight("On pace for", 14) << core::formatMoney(core::monthPace(month, today).paceUSD)
        << " this month\n";
    if (budgets.dailyUSD) {
        out << padRight("Daily budget", 16)
            << budgetLine(todays ? todays->totalCostUSD : 0, *budgets.dailyUSD) << "\n";
    }
    if (budgets.monthlyUSD) {
        out << padRight("Monthly budget", 16) << budgetLine(month, *budgets.monthlyUSD) << "\n";
    }
    out << "\n";

    for (const core::Tool& tool : core::allTools()) {
        out << padRight(std::string(tool.label), 14);
        if (tool.logRoots.empty()) {
            out << "not connected\n"; // usage from a service needs the desktop app's cookie
            continue;
        }
        core::UsageTotals totals;
        if (todays) {
            if (auto it = todays->byTool.find(tool.id); it != todays->byTool.end()) {
                totals = it->second;
            }
        }
        out << padLeft(core::formatTokens(core::sumTokens(totals)) + " tok", 12) << "  "
            << core::formatMoney(totals.costUSD) << "\n";
    }

    out << "\nLast " << kDays << " days\n";
    std::vector<std::pair<std::string, double>> days;
    double scaleMax = 1e-9;
    for (int n = kDays - 1; n >= 0; --n) {
        std::string key = dayKeyDaysAgo(n, now);
        const auto day = byDate.find(key);
        const double cost = day == byDate.end() ? 0 : day->second->totalCostUSD;
        scaleMax = std::max(scaleMax, cost);
        days.emplace_back(std::move(key), cost);
    }
    for (const auto& [key, cost] : days) {
        const std::string bars = bar(cost, scaleMax);
        out << key << "  " << padLeft(core::formatMoney(cost), 10)
            << (bars.empty() ? "" : "  " + bars) << "\n";
    }
}

} // namespace

int runReport(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err) {
    auto options = parseReportOptions(args);
    if (!options) {
        err << "zelk report: " << options.error().message << "\n" << reportUsage() << "\n";
        return 2;
    }
    if (options->help) {
        out << reportHelp();
        return 0;
    }
    const bool json = options->json;
    if (options->prices && (json || options->wantsView())) {
        err << "zelk report: --prices goes alone\n" << reportUsage() << "\n";
        return 2;
    }
    std::optional<DayRange> range; // a view rather than the summary
    if (options->wantsView()) {
        auto resolved = resolveDayRange(*options, dayKeyDaysAgo(0, std::time(nullptr)));
        if (!resolved) {
            err << "zelk report: " << resolved.error().message << "\n";
            return 2;
        }
        range = *resolved;
    }

    // The prices the app uses: the built-in snapshot with its last download, never fetched here.
    const auto clock = [] {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    };
    auto dataDir = engine::defaultDataDir();
    const auto priceTable =
        startPrices(dataDir ? *dataDir : std::filesystem::path(), nullptr, nullptr, clock);

    facilities::PosixFileAccess posix;
    auto home = posix.homeDir();
    if (!home) {
        err << "zelk report: " << home.error().message << "\n";
        return 1;
    }
    // The folders the application reads: the tools' own and those added in its settings.
    const std::vector<core::ToolId> leftOut =
        dataDir ? engine::readLeftOutTools(*dataDir / engine::kSettingsFile)
                : std::vector<core::ToolId>{};
    const auto roots = core::withoutTools(
        currentLogRoots(
            *home, dataDir ? engine::readAddedLogFolders(*dataDir / engine::kSettingsFile, *home)
                           : core::AddedLogFolders{}),
        leftOut);
    auto scoped = core::ScopedFileAccess::forLogRoots(posix, roots);
    core::FileAccess& files = *scoped;
    // The scan state the app keeps: only what changed since is read, and what this run learnt
    // is saved back for the app's next start and the next report.
    std::optional<std::filesystem::path> cacheDir;
    if (!options->noCache && dataDir) {
        cacheDir = *dataDir;
    }
    // Its records hold local dates: one made under another zone is read afresh.
    const std::string zone = facilities::localZoneId();
    core::ScanState previous;
    bool migrated = false;
    if (cacheDir) {
        if (auto own = engine::readScanStateFile(*cacheDir, zone)) {
            previous = std::move(*own);
        } else if (std::error_code missing;
                   !std::filesystem::exists(*cacheDir / engine::kScanStateFile, missing)) {
            // Only before the state has a file of its own: that of another zone is not
            // replaced by this older one, of an unknown zone.
            if (auto older = engine::readScanStateOfOldCache(*cacheDir)) {
                previous = std::move(*older);
                migrated = true;
            }
        }
    }
    // Usage of deleted logs as the app keeps it; without a cache there is none to keep.
    const core::KeepGoneFiles gone{
        cacheDir && engine::readKeepDeletedLogsFromFile(*cacheDir / engine::kSettingsFile),
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count()};
    // The tools that keep their usage in a database, beside their files: read while the
    // logs are scanned, since neither needs the other until both are done.
    DatabaseUsage databases(
        cacheDir, [&err](const std::string& line) { err << "zelk report: " << line << "\n"; });
    auto databasePass = std::async(std::launch::async,
                                   [&] { return databases.read(posix, *home, false, leftOut); });
    const core::ParallelFor parallel = facilities::threadParallelFor();
    posix.shareStatusReads(parallel);
    auto scan = core::scanWithRetention(files, roots, std::move(previous), parallel, gone);
    DatabaseUsage::Pass pass = databasePass.get();
    if (!scan) {
        err << "zelk report: cannot scan the logs: " << scan.error().message << "\n";
        return 1;
    }
    databases.addTo(*scan, std::move(pass));
    // The state's text is made before the figures take the records' days; the file is
    // written while the figures are made, and the report waits for it before it ends.
    std::future<core::Result<void>> saving;
    if (cacheDir && (scan->changed || migrated)) {
        saving =
            std::async(std::launch::async,
                       [&cacheDir, text = engine::scanStateFileText(scan->state, zone, parallel)] {
                           return engine::writeScanStateText(*cacheDir, text);
                       });
    }
    const auto saved = [&saving, &err] {
        if (saving.valid()) {
            if (auto done = saving.get(); !done) {
                // The figures are right all the same; the next run reads the changed logs
                // again.
                err << "zelk report: cannot save the scan cache: " << done.error().message << "\n";
            }
        }
    };
    const int status = [&]() -> int {
        if (options->verbose) {
            for (const auto& report : scan->roots) {
                err << rootLine(report, *home) << "\n";
            }
        }
        const bool foundAny = !scan->state.empty() || !scan->others.empty();
        const auto sources = core::takeUsageSources(*scan);
        if (options->prices) {
            printPriceReport(out, priceTable->status(), *core::currentPriceCatalogue(), sources);
            return 0;
        }
        const auto rollups = core::buildDailyRollups(sources);
        const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();

        if (range && (options->json || options->csv)) {
            writeReportView(out, rollups, *options, *range);
            return 0;
        }
        if (json) {
            const engine::UsageSnapshot snapshot{rollups, core::CursorStatus::Disabled,
                                                 core::toIsoUtc(static_cast<double>(nowMs))};
            out << core::writeStoreJson(engine::toJson(snapshot)) << "\n";
            return 0;
        }

        if (!foundAny) {
            // Tell apart "no logs at all" from "logs without usage" by the folders themselves.
            std::vector<std::string_view> labels;
            for (const core::Tool& tool : core::allTools()) {
                if (!tool.logRoots.empty()) {
                    labels.push_back(tool.label);
                }
            }
            const bool anyFolder =
                std::any_of(scan->roots.begin(), scan->roots.end(), [](const auto& report) {
                    return report.state != core::LogRootState::Missing;
                });
            if (!anyFolder) {
                out << "No " << listed(labels) << " logs found. Zelk looked in:\n";
                for (const auto& report : scan->roots) {
                    out << "  " << report.root.path << "\n";
                }
                return 0;
            }
        }
        if (range) {
            writeReportView(out, rollups, *options, *range);
            return 0;
        }
        // The budgets as the app keeps them, read without opening (or ever writing) the store.
        const core::Budgets budgets =
            dataDir ? engine::readBudgetsFromFile(*dataDir / engine::kSettingsFile)
                    : core::Budgets{};
        printSummary(out, rollups, static_cast<std::time_t>(nowMs / 1000), budgets);
        return 0;
    }();
    saved();
    return status;
}

} // namespace zelk::app
