#pragma once
// `zelk report` views: a range of days as one table, one row per day (a column per tool),
// model, project or tool, printed with aligned columns or written as JSON or CSV for scripts.
// The options come from one table, so a new option is one entry there.

#include "zelk/core/result.hpp"
#include "zelk/core/rollups.hpp"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::app {

enum class ReportGrouping { day, model, project, tool };

struct ReportOptions {
    std::optional<core::DateKey> since;
    std::optional<core::DateKey> until;
    std::optional<int> days;
    std::optional<ReportGrouping> by;
    bool json = false;
    bool csv = false;
    bool prices = false;
    bool noCache = false; // neither read nor update the scan state the app keeps
    bool verbose = false;
    bool help = false;

    // Whether the options ask for a view. Without one, `zelk report` prints its summary, or
    // with --json alone the whole snapshot.
    bool wantsView() const;
};

// The arguments after the word "report". An error says which option or value was wrong.
core::Result<ReportOptions> parseReportOptions(const std::vector<std::string_view>& args);

// One entry per option for help texts: {"--since YYYY-MM-DD", "first day of the range"}.
std::vector<std::pair<std::string, std::string>> reportOptionHelp();

// "usage: zelk report [--since YYYY-MM-DD] ... [--help]".
std::string reportUsage();

// The usage line, then one line per option.
std::string reportHelp();

struct DayRange {
    core::DateKey first;
    core::DateKey last; // inclusive
};

// The days a view covers: --since and --until fix the ends, --days counts from either end;
// the last day defaults to `today` (a local date) and the range to 30 days. Fails when the
// range ends before it starts or when all three options are given.
core::Result<DayRange> resolveDayRange(const ReportOptions& options, const core::DateKey& today);

// Writes the view of `rollups` (ascending by date, as the builder makes them) over `range`,
// in the format the options ask for.
void writeReportView(std::ostream& out, const std::vector<core::DailyRollup>& rollups,
                     const ReportOptions& options, const DayRange& range);

} // namespace zelk::app
