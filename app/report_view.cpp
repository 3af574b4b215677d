#include "report_view.hpp"

#include "zelk/core/json.hpp"
#include "zelk/core/money.hpp"
#include "zelk/core/tools.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>

namespace zelk::app {

namespace {

using core::DailyRollup;
using core::UsageTotals;
using std::chrono::sys_days;

// ---- options ----

constexpr int kDefaultDays = 30; // the dashboard's default range
constexpr int kMaxDays = 10000;

std::optional<sys_days> parseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    auto number = [&text](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{*year},
                                           std::chrono::month{static_cast<unsigned>(*month)},
                                           std::chrono::day{static_cast<unsigned>(*day)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    return sys_days{date};
}

std::string formatDate(sys_days day) {
    const std::chrono::year_month_day date{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

core::Result<void> setDate(std::optional<core::DateKey>& slot, std::string_view option,
                           std::string_view value) {
    const auto date = parseDate(value);
    if (!date) {
        return core::Error{std::string(option) + " needs a date as YYYY-MM-DD, not \"" +
                           std::string(value) + "\""};
    }
    slot = formatDate(*date);
    return {};
}

core::Result<void> setDays(ReportOptions& options, std::string_view value) {
    int days = 0;
    const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), days);
    if (failed != std::errc() || end != value.data() + value.size() || days < 1 ||
        days > kMaxDays) {
        return core::Error{"--days needs a whole number from 1 to " + std::to_string(kMaxDays) +
                           ", not \"" + std::string(value) + "\""};
    }
    options.days = days;
    return {};
}

constexpr std::pair<std::string_view, ReportGrouping> kGroupings[] = {
    {"day", ReportGrouping::day},
    {"model", ReportGrouping::model},
    {"project", ReportGrouping::project},
    {"tool", ReportGrouping::tool}};

core::Result<void> setGrouping(ReportOptions& options, std::string_view value) {
    for (const auto& [name, grouping] : kGroupings) {
        if (value == name) {
            options.by = grouping;
            return {};
        }
    }
    return core::Error{"--by needs day, model, project or tool, not \"" + std::string(value) +
                       "\""};
}

std::string_view groupingName(ReportGrouping grouping) {
    for (const auto& [name, known] : kGroupings) {
        if (known == grouping) {
            return name;
        }
    }
    return "day";
}

// Every option of `zelk report`: its name, what it takes (nothing for a flag), its help line
// and what it sets.
struct OptionSpec {
    std::string_view name;
    std::string_view value;
    std::string_view help;
    core::Result<void> (*apply)(ReportOptions& options, std::string_view value);
};

constexpr OptionSpec kOptions[] = {
    {"--since", "YYYY-MM-DD", "first day of the range",
     [](ReportOptions& o, std::string_view v) { return setDate(o.since, "--since", v); }},
    {"--until", "YYYY-MM-DD", "last day of the range (default: today)",
     [](ReportOptions& o, std::string_view v) { return setDate(o.until, "--until", v); }},
    {"--days", "N", "number of days in the range (default: 30)", setDays},
    {"--by", "day|model|project|tool",
     "one row per day (a column per tool; the default), model, project or tool", setGrouping},
    {"--json", "", "the table as JSON (--json alone: the whole usage snapshot)",
     [](ReportOptions& o, std::string_view) {
         o.json = true;
         return core::Result<void>{};
     }},
    {"--csv", "", "the table as CSV",
     [](ReportOptions& o, std::string_view) {
         o.csv = true;
         return core::Result<void>{};
     }},
    {"--prices", "", "the price table in use, for the models of the logs",
     [](ReportOptions& o, std::string_view) {
         o.prices = true;
         return core::Result<void>{};
     }},
    {"--no-cache", "", "read every log afresh and leave the app's scan cache alone",
     [](ReportOptions& o, std::string_view) {
         o.noCache = true;
         return core::Result<void>{};
     }},
    {"--verbose", "", "also name every log folder read, on standard error",
     [](ReportOptions& o, std::string_view) {
         o.verbose = true;
         return core::Result<void>{};
     }},
    {"--help", "", "print these options",
     [](ReportOptions& o, std::string_view) {
         o.help = true;
         return core::Result<void>{};
     }},
};

const OptionSpec* findOption(std::string_view name) {
    for (const auto& option : kOptions) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

// ---- the table ----

// The tools in display order, with the labels the page shows.
using ToolColumn = const core::Tool*;

enum class FigureKind { money, tokens, count };

struct FigureColumn {
    std::string label; // the terminal's header; empty: JSON and CSV only
    std::string jsonKey;
    std::string csvKey;
    FigureKind kind;
};

struct TableRow {
    std::string label; // the terminal's name cell
    std::string key;   // the name column in JSON and CSV
    bool unpriced = false;
    std::vector<double> figures;
};

struct Table {
    std::string nameLabel;
    std::string nameJsonKey; // also the CSV header
    std::vector<FigureColumn> columns;
    std::vector<TableRow> rows;
    std::vector<double> total;
};

std::vector<ToolColumn> toolsWithUsage(const std::vector<DailyRollup>& rollups) {
    std::vector<ToolColumn> tools;
    for (const core::Tool& tool : core::allTools()) {
        const bool used = std::any_of(rollups.begin(), rollups.end(), [&tool](const auto& day) {
            return day.byTool.contains(tool.id);
        });
        if (used) {
            tools.push_back(&tool);
        }
    }
    return tools;
}

void addTotalRow(Table& table) {
    table.total.assign(table.columns.size(), 0);
    for (const auto& row : table.rows) {
        for (std::size_t i = 0; i < row.figures.size(); ++i) {
            table.total[i] += row.figures[i];
        }
    }
}

// Every day of the range, the empty ones included.
Table dayTable(const std::vector<DailyRollup>& rollups, const DayRange& range,
               const std::vector<ToolColumn>& tools) {
    Table table{"Date", "date", {}, {}, {}};
    for (const auto& tool : tools) {
        table.columns.push_back({std::string(tool->label), std::string(tool->text) + "CostUSD",
                                 std::string(tool->text) + "_cost_usd", FigureKind::money});
    }
    table.columns.push_back({"Tokens", "totalTokens", "total_tokens", FigureKind::tokens});
    table.columns.push_back({"Total", "totalCostUSD", "total_cost_usd", FigureKind::money});

    std::map<std::string_view, const DailyRollup*> byDate;
    for (const auto& rollup : rollups) {
        byDate.emplace(rollup.date, &rollup);
    }
    for (sys_days day = *parseDate(range.first); day <= *parseDate(range.last);
         day += std::chrono::days{1}) {
        TableRow row;
        row.key = row.label = formatDate(day);
        const auto found = byDate.find(row.key);
        const DailyRollup* rollup = found == byDate.end() ? nullptr : found->second;
        for (const auto& tool : tools) {
            double cost = 0;
            if (rollup) {
                if (const auto it = rollup->byTool.find(tool->id); it != rollup->byTool.end()) {
                    cost = it->second.costUSD;
                }
            }
            row.figures.push_back(cost);
        }
        row.figures.push_back(rollup ? rollup->totalTokens : 0);
        row.figures.push_back(rollup ? rollup->totalCostUSD : 0);
        table.rows.push_back(std::move(row));
    }
    addTotalRow(table);
    return table;
}

std::vector<FigureColumn> totalsColumns() {
    return {{"Input", "inputTokens", "input_tokens", FigureKind::tokens},
            {"Output", "outputTokens", "output_tokens", FigureKind::tokens},
            {"Cache write", "cacheWriteTokens", "cache_write_tokens", FigureKind::tokens},
            {"Cache read", "cacheReadTokens", "cache_read_tokens", FigureKind::tokens},
            {"Cost", "costUSD", "cost_usd", FigureKind::money},
            {"", "unpricedEvents", "unpriced_events", FigureKind::count}};
}

std::vector<double> totalsFigures(const UsageTotals& totals) {
    return {totals.inputTokens,     totals.outputTokens, totals.cacheWriteTokens,
            totals.cacheReadTokens, totals.costUSD,      totals.unpricedEvents};
}

// Models or projects by cost, highest first; equal costs keep the order in which the names
// were first met, days oldest first and names ascending within a day (as the dashboard).
Table namedTotalsTable(const std::vector<const DailyRollup*>& days, ReportGrouping grouping) {
    const bool byModel = grouping == ReportGrouping::model;
    Table table{
        byModel ? "Model" : "Project", byModel ? "model" : "project", totalsColumns(), {}, {}};
    std::vector<std::pair<std::string, UsageTotals>> entries;
    std::map<std::string, std::size_t> index;
    for (const DailyRollup* day : days) {
        for (const auto& [name, totals] : byModel ? day->byModel : day->byProject) {
            const auto [at, added] = index.emplace(name, entries.size());
            if (added) {
                entries.emplace_back(name, totals);
            } else {
                core::addTotals(entries[at->second].second, totals);
            }
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.costUSD > b.second.costUSD;
    });
    for (const auto& [name, totals] : entries) {
        const bool unpriced = byModel && totals.unpricedEvents > 0;
        table.rows.push_back(
            {unpriced ? name + " *" : name, name, unpriced, totalsFigures(totals)});
    }
    addTotalRow(table);
    return table;
}

Table toolTable(const std::vector<const DailyRollup*>& days, const std::vector<ToolColumn>& tools) {
    Table table{"Tool", "tool", totalsColumns(), {}, {}};
    for (const auto& tool : tools) {
        UsageTotals totals;
        for (const DailyRollup* day : days) {
            if (const auto it = day->byTool.find(tool->id); it != day->byTool.end()) {
                core::addTotals(totals, it->second);
            }
        }
        table.rows.push_back(
            {std::string(tool->label), std::string(tool->text), false, totalsFigures(totals)});
    }
    addTotalRow(table);
    return table;
}

// ---- writing it ----

// Names come from the logs: a control character in one must not reach the terminal, where
// it could move the cursor or start an escape sequence.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += '?';
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '?'; // a C1 control, U+0080 to U+009F
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Characters, not bytes: the figures are ASCII, names may be any UTF-8.
std::size_t displayWidth(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string figureText(FigureKind kind, double value) {
    return kind == FigureKind::money ? core::formatMoney(value) : core::formatTokens(value);
}

std::string rangeTitle(const DayRange& range, ReportGrouping grouping) {
    const std::string days = range.first == range.last
                                 ? "on " + range.first
                                 : "from " + range.first + " to " + range.last;
    return "Zelk usage " + days + ", by " + std::string(groupingName(grouping));
}

void writeText(std::ostream& out, const Table& table, const DayRange& range,
               ReportGrouping grouping) {
    out << rangeTitle(range, grouping) << "\n\n";
    if (table.rows.empty()) {
        out << "No usage in these days.\n";
        return;
    }
    // Cells of the shown columns: the name first, left-aligned; the figures right-aligned.
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (!table.columns[i].label.empty()) {
            shown.push_back(i);
        }
    }
    auto cells = [&](const std::string& name, const std::vector<double>& figures) {
        std::vector<std::string> line{printable(name)};
        for (const std::size_t i : shown) {
            line.push_back(figureText(table.columns[i].kind, figures[i]));
        }
        return line;
    };
    std::vector<std::vector<std::string>> lines;
    lines.push_back({table.nameLabel});
    for (const std::size_t i : shown) {
        lines.back().push_back(table.columns[i].label);
    }
    for (const auto& row : table.rows) {
        lines.push_back(cells(row.label, row.figures));
    }
    lines.push_back(cells("Total", table.total));

    std::vector<std::size_t> widths(shown.size() + 1, 0);
    for (const auto& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(line[i]));
        }
    }
    for (const auto& line : lines) {
        std::string text = line[0] + std::string(widths[0] - displayWidth(line[0]), ' ');
        for (std::size_t i = 1; i < line.size(); ++i) {
            text += "  " + std::string(widths[i] - displayWidth(line[i]), ' ') + line[i];
        }
        text.erase(text.find_last_not_of(' ') + 1);
        out << text << '\n';
    }
    const bool unpriced = std::any_of(table.rows.begin(), table.rows.end(),
                                      [](const TableRow& row) { return row.unpriced; });
    if (unpriced) {
        out << "\n* no price for this model: its tokens are counted, its cost is not\n";
    }
}

// Quoted only when needed, as RFC 4180 has it: names may hold commas, quotes, line breaks.
std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

// Costs with four decimals, counts in full digits, as the dashboard's export writes them.
void writeCsv(std::ostream& out, const Table& table) {
    out << table.nameJsonKey;
    for (const auto& column : table.columns) {
        out << ',' << column.csvKey;
    }
    out << '\n';
    for (const auto& row : table.rows) {
        out << csvField(row.key);
        for (std::size_t i = 0; i < row.figures.size(); ++i) {
            const int decimals = table.columns[i].kind == FigureKind::money ? 4 : 0;
            out << ',' << core::formatFixed(row.figures[i], decimals);
        }
        out << '\n';
    }
}

// The exact figures, unrounded, for scripts that add them up themselves.
void writeJson(std::ostream& out, const Table& table, const DayRange& range,
               ReportGrouping grouping) {
    auto figures = [&table](const std::vector<double>& values) {
        core::Json object = core::Json::object();
        for (std::size_t i = 0; i < values.size(); ++i) {
            object[table.columns[i].jsonKey] = values[i];
        }
        return object;
    };
    core::Json rows = core::Json::array();
    for (const auto& row : table.rows) {
        core::Json object = figures(row.figures);
        object[table.nameJsonKey] = row.key;
        rows.push_back(std::move(object));
    }
    const core::Json document{{"by", groupingName(grouping)},
                              {"since", range.first},
                              {"until", range.last},
                              {"rows", std::move(rows)},
                              {"total", figures(table.total)}};
    out << core::writeStoreJson(document) << '\n';
}

} // namespace

bool ReportOptions::wantsView() const {
    return since || until || days || by || csv;
}

core::Result<ReportOptions> parseReportOptions(const std::vector<std::string_view>& args) {
    ReportOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> attached; // --since=2025-03-01
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
            name = arg.substr(0, equals);
            attached = arg.substr(equals + 1);
        }
        const OptionSpec* option = findOption(name);
        if (!option) {
            return core::Error{
                (arg.starts_with("-") ? "unknown option \"" : "unexpected argument \"") +
                std::string(arg) + "\""};
        }
        std::string_view value;
        if (option->value.empty()) {
            if (attached) {
                return core::Error{std::string(name) + " takes no value"};
            }
        } else if (attached) {
            value = *attached;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return core::Error{std::string(name) + " needs a value: " + std::string(name) + " " +
                               std::string(option->value)};
        }
        if (auto applied = option->apply(options, value); !applied) {
            return applied.error();
        }
    }
    if (options.json && options.csv) {
        return core::Error{"--json and --csv cannot be used together"};
    }
    if (options.since && options.until && options.days) {
        return core::Error{"give at most two of --since, --until and --days"};
    }
    return options;
}

std::vector<std::pair<std::string, std::string>> reportOptionHelp() {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& option : kOptions) {
        std::string usage(option.name);
        if (!option.value.empty()) {
            usage += " " + std::string(option.value);
        }
        lines.emplace_back(std::move(usage), std::string(option.help));
    }
    return lines;
}

std::string reportUsage() {
    std::string usage = "usage: zelk report";
    for (const auto& [option, help] : reportOptionHelp()) {
        usage += " [" + option + "]";
    }
    return usage;
}

std::string reportHelp() {
    const auto lines = reportOptionHelp();
    std::size_t width = 0;
    for (const auto& [option, text] : lines) {
        width = std::max(width, option.size());
    }
    std::string help = reportUsage() + "\n\n";
    for (const auto& [option, text] : lines) {
        help += "  " + option + std::string(width + 2 - option.size(), ' ') + text + "\n";
    }
    return help;
}

core::Result<DayRange> resolveDayRange(const ReportOptions& options, const core::DateKey& today) {
    const auto todayDate = parseDate(today);
    if (!todayDate) {
        return core::Error{"today's date reads as \"" + today + "\""};
    }
    const std::chrono::days span{options.days.value_or(kDefaultDays) - 1};
    sys_days first;
    sys_days last;
    if (options.since && options.until) {
        first = *parseDate(*options.since);
        last = *parseDate(*options.until);
        if (first > last) {
            return core::Error{"--since " + *options.since + " is after --until " + *options.until};
        }
    } else if (options.since && options.days) {
        first = *parseDate(*options.since);
        last = first + span;
    } else if (options.since) {
        first = *parseDate(*options.since);
        last = *todayDate;
        if (first > last) {
            return core::Error{"--since " + *options.since + " is after today, " + today};
        }
    } else {
        last = options.until ? *parseDate(*options.until) : *todayDate;
        first = last - span;
    }
    const auto inYears = [](sys_days day) {
        const int year = static_cast<int>(std::chrono::year_month_day{day}.year());
        return year >= 0 && year <= 9999;
    };
    if (!inYears(first) || !inYears(last)) {
        return core::Error{"the range reaches beyond the years 0000 to 9999"};
    }
    return DayRange{formatDate(first), formatDate(last)};
}

void writeReportView(std::ostream& out, const std::vector<DailyRollup>& rollups,
                     const ReportOptions& options, const DayRange& range) {
    const ReportGrouping grouping = options.by.value_or(ReportGrouping::day);
    const auto tools = toolsWithUsage(rollups);
    std::vector<const DailyRollup*> days;
    for (const auto& rollup : rollups) {
        // Only real dates: a timestamp that read as no date keeps a key outside every range.
        if (parseDate(rollup.date) && rollup.date >= range.first && rollup.date <= range.last) {
            days.push_back(&rollup);
        }
    }
    Table table;
    switch (grouping) {
    case ReportGrouping::day:
        table = dayTable(rollups, range, tools);
        break;
    case ReportGrouping::model:
    case ReportGrouping::project:
        table = namedTotalsTable(days, grouping);
        break;
    case ReportGrouping::tool:
        table = toolTable(days, tools);
        break;
    }
    if (options.json) {
        writeJson(out, table, range, grouping);
    } else if (options.csv) {
        writeCsv(out, table);
    } else {
        writeText(out, table, range, grouping);
    }
}

} // namespace zelk::app
