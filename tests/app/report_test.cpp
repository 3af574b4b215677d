#include "../../bench/corpus.hpp"
#include "../support/reference_scan.hpp"
#include "../support/run_program.hpp"
#include "database_usage.hpp"
#include "zelk/core/date_key.hpp"
#include "zelk/core/file_scope.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/log_roots.hpp"
#include "zelk/core/money.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace zelk {
namespace {

namespace fs = std::filesystem;

struct ZelkRun {
    int status = -1;
    std::string out;
};

// Runs zelk with the fixture home (inherited environment: HOME and TZ set below).
ZelkRun runZelk(const std::string& arguments) {
    ZelkRun run;
    FILE* pipe =
        popen((std::string(ZELK_EXECUTABLE) + " " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        return run;
    }
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, got);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ReportTest : public ::testing::Test {
protected:
    ReportTest() {
        std::string pattern = (fs::temp_directory_path() / "zelk-report-XXXXXX").string();
        home = fs::canonical(mkdtemp(pattern.data()));
        setenv("HOME", home.c_str(), 1);
        // The prices the report uses come from the data folder: never the developer's own.
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        // A zone with daylight saving: dates must agree between the two processes.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        // The developer's own tool folders must not leak into the fixture home.
        unsetAll();
    }
    ~ReportTest() override {
        unsetAll();
        fs::remove_all(home);
    }

    // XDG_DATA_HOME stays: the fixture sets it to the home's own data folder.
    static void unsetAll() {
        for (const std::string_view name : core::logRootVariables()) {
            if (name != "XDG_DATA_HOME") {
                unsetenv(std::string(name).c_str());
            }
        }
    }

    fs::path home;
};

double nowMs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// What the usage core's rules give for the fixture home, file by file in order.
std::vector<core::DailyRollup> expectedRollups() {
    facilities::PosixFileAccess posix;
    auto scoped = core::ScopedFileAccess::forLogTrees(posix);
    auto scan = testing::referenceScan(**scoped, {});
    EXPECT_TRUE(scan.ok());
    return scan.ok() ? core::buildDailyRollups(core::usageSources(*scan))
                     : std::vector<core::DailyRollup>{};
}

TEST_F(ReportTest, JsonSnapshotMatchesTheCoreRules) {
    bench::CorpusOptions options;
    options.seed = 11;
    options.claudeFiles = 40;
    options.codexFiles = 10;
    options.bytes = 4 << 20;
    options.payloadBytes = 500;
    options.endMs = static_cast<std::int64_t>(nowMs());
    options.days = 40;
    bench::writeCorpus(home, options);

    const double before = nowMs();
    const ZelkRun run = runZelk("report --json");
    ASSERT_EQ(run.status, 0);
    const core::Json snapshot = core::Json::parse(run.out); // stdout holds the JSON alone
    ASSERT_TRUE(snapshot.is_object());
    EXPECT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot["cursorStatus"], "disabled");

    const auto rollups = expectedRollups();
    ASSERT_GT(rollups.size(), 20u);
    EXPECT_EQ(snapshot["rollups"], core::toJson(rollups));

    const std::string lastRefresh = snapshot["lastRefresh"];
    EXPECT_TRUE(
        std::regex_match(lastRefresh, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)")))
        << lastRefresh;
    EXPECT_GE(lastRefresh, core::toIsoUtc(before - 1000));
    EXPECT_LE(lastRefresh, core::toIsoUtc(nowMs() + 1000));
}

// The report shares the app's scan cache: a second run reads only what changed (a log
// rewritten to the same size and time is not read again), --no-cache reads everything and
// leaves the cache alone, and the scan state an older app kept in "cache.json" is taken over.
TEST_F(ReportTest, ReusesAndUpdatesTheAppsScanCache) {
    const fs::path log = home / ".claude" / "projects" / "p" / "s.jsonl";
    fs::create_directories(log.parent_path());
    const auto line = [](const char* model) {
        return std::string(R"({"type":"assistant","timestamp":"2025-03-01T10:00:00Z",)") +
               R"("requestId":"r1","message":{"id":"m1","model":")" + model +
               R"(","usage":{"input_tokens":1000,"output_tokens":5}}})" + "\n";
    };
    std::ofstream(log) << line("claude-opus-4-1");
    const fs::path data = home / "data" / "dev.vantor.zelk";
    const fs::path stateFile = data / "scan-state.json";
    const auto models = [](const ZelkRun& run) {
        std::string found;
        const core::Json snapshot = core::Json::parse(run.out);
        for (const auto& rollup : snapshot.at("rollups")) {
            for (const auto& [model, totals] : rollup.at("byModel").items()) {
                found += model + ";";
            }
        }
        return found;
    };

    const ZelkRun first = runZelk("report --json");
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(models(first), "claude-opus-4-1;");
    ASSERT_TRUE(fs::exists(stateFile));
    const std::string saved = [&] {
        std::ifstream in(stateFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    // Same size, same modification time: the cache's record stands.
    const auto mtime = fs::last_write_time(log);
    std::ofstream(log) << line("claude-opus-4-5");
    fs::last_write_time(log, mtime);
    EXPECT_EQ(models(runZelk("report --json")), "claude-opus-4-1;");
    const ZelkRun fresh = runZelk("report --json --no-cache");
    EXPECT_EQ(models(fresh), "claude-opus-4-5;");
    EXPECT_EQ(models(runZelk("report --json")), "claude-opus-4-1;"); // --no-cache saved nothing

    // An older app's cache: its scan state is used, and moved to a file of its own.
    fs::remove(stateFile);
    const std::string older = core::writeStoreJson(
        {{"scanState", core::Json::parse(saved).at("files")}, {"data", nullptr}});
    std::ofstream(data / "cache.json") << older;
    EXPECT_EQ(models(runZelk("report --json")), "claude-opus-4-1;");
    EXPECT_TRUE(fs::exists(stateFile));
    std::ifstream cacheIn(data / "cache.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cacheIn), {}), older); // only read

    // A changed log is read again and the cache follows.
    std::ofstream(log) << line("claude-opus-4-5") << line("claude-opus-4-5");
    EXPECT_EQ(models(runZelk("report --json")), "claude-opus-4-5;");
    fs::remove(data / "cache.json");
    EXPECT_EQ(models(runZelk("report --json")), "claude-opus-4-5;");
}

// The cache's records hold local dates: a report under another zone than the run that made
// them reads the logs afresh instead of mixing the two zones' days.
TEST_F(ReportTest, AScanCacheOfAnotherZoneIsReadAfresh) {
    const fs::path log = home / ".claude" / "projects" / "p" / "s.jsonl";
    fs::create_directories(log.parent_path());
    // 03:00 UTC on 1 March is 19:00 on 28 February in Los Angeles.
    std::ofstream(log) << std::string(R"({"type":"assistant","timestamp":"2025-03-01T03:00:00Z",)"
                                      R"("requestId":"r1","message":{"id":"m1",)"
                                      R"("model":"claude-opus-4-1","usage":{"input_tokens":1000,)"
                                      R"("output_tokens":5}}})"
                                      "\n");
    const auto dates = [](const ZelkRun& run) {
        std::string found;
        const core::Json snapshot = core::Json::parse(run.out);
        for (const auto& rollup : snapshot.at("rollups")) {
            found += rollup.at("date").get<std::string>() + ";";
        }
        return found;
    };
    const struct {
        const char* zone;
        const char* expected;
    } runs[] = {
        {"UTC", "2025-03-01;"},
        {"America/Los_Angeles", "2025-02-28;"},
        {"America/Los_Angeles", "2025-02-28;"}, // its own cache
        {"UTC", "2025-03-01;"},
    };
    for (const auto& run : runs) {
        setenv("TZ", run.zone, 1);
        const ZelkRun cached = runZelk("report --json");
        ASSERT_EQ(cached.status, 0) << run.zone;
        EXPECT_EQ(dates(cached), run.expected) << run.zone;
        EXPECT_EQ(dates(runZelk("report --json --no-cache")), run.expected) << run.zone;
    }
    // Usage of a log that is gone cannot be read again: under another zone it stays, with the
    // date it was counted on.
    fs::remove(log);
    setenv("TZ", "UTC", 1);
    ASSERT_EQ(dates(runZelk("report --json")), "2025-03-01;");
    setenv("TZ", "America/Los_Angeles", 1);
    EXPECT_EQ(dates(runZelk("report --json")), "2025-03-01;");
    EXPECT_EQ(dates(runZelk("report --json")), "2025-03-01;");
}

// Every ".jsonl" below `folder`, sorted.
std::vector<fs::path> logsBelow(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl") {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Per day: the cost and the tokens, as `zelk report --json` gives them.
std::map<std::string, std::pair<double, double>> dayTotals(const ZelkRun& run) {
    std::map<std::string, std::pair<double, double>> days;
    const core::Json snapshot = core::Json::parse(run.out);
    for (const auto& rollup : snapshot.at("rollups")) {
        days[rollup.at("date")] = {rollup.at("totalCostUSD"), rollup.at("totalTokens")};
    }
    return days;
}

void expectSameDays(const std::map<std::string, std::pair<double, double>>& actual,
                    const std::map<std::string, std::pair<double, double>>& expected,
                    const char* step) {
    ASSERT_EQ(actual.size(), expected.size()) << step;
    for (const auto& [date, totals] : expected) {
        const auto found = actual.find(date);
        ASSERT_NE(found, actual.end()) << step << ": " << date;
        // Sums may add up in another order once a session moved folders: equal to far below
        // a cent; token counts are whole numbers and exact.
        EXPECT_NEAR(found->second.first, totals.first, 1e-9) << step << ": " << date;
        EXPECT_EQ(found->second.second, totals.second) << step << ": " << date;
    }
}

// Deleting Claude Code transcripts and archiving, deleting and unarchiving Codex sessions
// changes no day's total while usage of deleted logs is kept (the default); with the setting
// off, the report counts the logs that are there, as it always did.
TEST_F(ReportTest, DeletingAndArchivingLogsChangesNoDaysTotal) {
    bench::CorpusOptions options;
    options.seed = 15;
    options.claudeFiles = 12;
    options.codexFiles = 6;
    options.bytes = 1 << 20;
    options.payloadBytes = 300;
    options.endMs = static_cast<std::int64_t>(nowMs());
    options.days = 20;
    bench::writeCorpus(home, options);
    const auto claude = logsBelow(home / ".claude" / "projects");
    const auto codex = logsBelow(home / ".codex" / "sessions");
    ASSERT_GE(claude.size(), 3u);
    ASSERT_GE(codex.size(), 2u);

    ZelkRun run = runZelk("report --json");
    ASSERT_EQ(run.status, 0);
    const auto all = dayTotals(run);
    ASSERT_GT(all.size(), 10u);
    double total = 0;
    for (const auto& [date, totals] : all) {
        total += totals.first;
    }
    ASSERT_GT(total, 0);

    const fs::path saved = home / "saved-transcript.jsonl";
    fs::copy_file(claude[0], saved);
    for (std::size_t i = 0; i < 3; ++i) {
        fs::remove(claude[i]);
    }
    const fs::path archived = home / ".codex" / "archived_sessions" / codex[0].filename();
    fs::create_directories(archived.parent_path());
    fs::rename(codex[0], archived);
    fs::remove(codex[1]);
    run = runZelk("report --json");
    ASSERT_EQ(run.status, 0);
    expectSameDays(dayTotals(run), all, "deleted and archived");

    // Back again: a transcript at its path, the archived session unarchived.
    fs::copy_file(saved, claude[0]);
    fs::rename(archived, codex[0]);
    run = runZelk("report --json");
    ASSERT_EQ(run.status, 0);
    expectSameDays(dayTotals(run), all, "restored and unarchived");

    // Off: only the logs that are there count, exactly as the usage core's rules give them.
    std::ofstream(home / "data" / "dev.vantor.zelk" / "settings.json")
        << R"({"keepDeletedLogs": false})";
    run = runZelk("report --json");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(core::Json::parse(run.out).at("rollups"), core::toJson(expectedRollups()));
    double left = 0;
    for (const auto& [date, totals] : dayTotals(run)) {
        left += totals.first;
    }
    EXPECT_LT(left, total);
}

TEST_F(ReportTest, SummaryShowsTodayMonthToolsAndFourteenDays) {
    bench::CorpusOptions options;
    options.seed = 5;
    options.claudeFiles = 30;
    options.codexFiles = 30;
    options.bytes = 3 << 20;
    options.payloadBytes = 400;
    options.endMs = static_cast<std::int64_t>(nowMs());
    options.days = 3; // plenty of usage today
    bench::writeCorpus(home, options);

    const ZelkRun run = runZelk("report");
    ASSERT_EQ(run.status, 0);
    const auto rollups = expectedRollups();
    const std::string today = core::toDateKey(nowMs());
    const core::DailyRollup* todays = nullptr;
    double month = 0;
    for (const auto& rollup : rollups) {
        if (rollup.date == today) {
            todays = &rollup;
        }
        if (rollup.date.starts_with(today.substr(0, 7))) {
            month += rollup.totalCostUSD;
        }
    }
    // Just after midnight today may have no usage yet; the figures are then zeros.
    const core::DailyRollup none;
    if (!todays) {
        todays = &none;
    }
    EXPECT_NE(run.out.find("Today         " + core::formatMoney(todays->totalCostUSD) + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("This month    " + core::formatMoney(month) + "\n"), std::string::npos)
        << run.out;
    for (const auto& [tool, label] : {std::pair{core::ToolId::Claude, "Claude Code"},
                                      std::pair{core::ToolId::Codex, "Codex"}}) {
        const auto found = todays->byTool.find(tool);
        const core::UsageTotals totals =
            found == todays->byTool.end() ? core::UsageTotals{} : found->second;
        const std::string line = core::formatTokens(core::sumTokens(totals)) + " tok  " +
                                 core::formatMoney(totals.costUSD) + "\n";
        const auto at = run.out.find(label);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_EQ(run.out.substr(run.out.find('\n', at) + 1 - line.size(), line.size()), line)
            << run.out;
    }
    EXPECT_NE(run.out.find("Cursor"), std::string::npos);
    // Fourteen consecutive dates, oldest first, ending today.
    std::istringstream days(run.out.substr(run.out.find("Last 14 days\n") + 13));
    std::vector<std::string> dates;
    for (std::string line; std::getline(days, line);) {
        dates.push_back(line.substr(0, 10));
    }
    ASSERT_EQ(dates.size(), 14u) << run.out;
    EXPECT_EQ(dates.back(), today);
    for (std::size_t i = 1; i < dates.size(); ++i) {
        EXPECT_LT(dates[i - 1], dates[i]);
    }
}

TEST_F(ReportTest, SummaryShowsThePaceAndTheBudgetsThatAreSet) {
    // haiku 1,000,000 in ($1.00) + 200,000 out ($1.00): $2.00 today, the month's only usage.
    fs::create_directories(home / ".claude" / "projects" / "p");
    std::ofstream(home / ".claude" / "projects" / "p" / "s.jsonl")
        << R"({"type":"assistant","timestamp":")" << core::toIsoUtc(nowMs())
        << R"(","requestId":"r1","message":{"id":"m1","model":"claude-haiku-4-5","usage":{"input_tokens":1000000,"output_tokens":200000}}})"
        << "\n";
    // The pace: $2.00 ÷ the day of the month × the days in it, on today's local calendar.
    const std::string today = core::toDateKey(nowMs());
    const int year = std::stoi(today.substr(0, 4));
    const int month = std::stoi(today.substr(5, 2));
    const int day = std::stoi(today.substr(8, 2));
    const std::chrono::year_month_day_last last{std::chrono::year{year} /
                                                std::chrono::month{static_cast<unsigned>(month)} /
                                                std::chrono::last};
    const int daysInMonth = static_cast<int>(static_cast<unsigned>(last.day()));
    char pace[64];
    std::snprintf(pace, sizeof pace, "On pace for   $%.2f this month\n", 2.0 / day * daysInMonth);

    const fs::path settings = home / "data" / "dev.vantor.zelk" / "settings.json";
    fs::create_directories(settings.parent_path());
    const struct {
        const char* file;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    } cases[] = {
        {R"({"theme": "dark"})", {}, {"budget"}},
        {R"({"dailyBudgetUSD": 2.5, "monthlyBudgetUSD": 2})",
         {"Daily budget    $2.50, 80% used, past 80%\n",
          "Monthly budget  $2, 100% used, reached\n"},
         {}},
        {R"({"dailyBudgetUSD": 40})", {"Daily budget    $40, 5% used\n"}, {"Monthly budget"}},
        {R"({"dailyBudgetUSD": "lots", "monthlyBudgetUSD": -3})", {}, {"budget"}},
    };
    for (const auto& c : cases) {
        std::ofstream(settings) << c.file;
        const ZelkRun run = runZelk("report");
        ASSERT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("Today         $2.00\nThis month    $2.00\n" + std::string(pace)),
                  std::string::npos)
            << run.out;
        for (const auto& line : c.shown) {
            EXPECT_NE(run.out.find(line), std::string::npos) << c.file << "\n" << run.out;
        }
        for (const auto& text : c.absent) {
            EXPECT_EQ(run.out.find(text), std::string::npos) << c.file << "\n" << run.out;
        }
        // The report reads the settings and never writes them.
        std::ifstream in(settings);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.file);
    }
}

TEST_F(ReportTest, SaysWhereItLookedWhenThereAreNoLogs) {
    const ZelkRun run = runZelk("report");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("No Claude Code, Codex, Gemini CLI, OpenCode, Kilo or Cline logs found"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find((home / ".claude" / "projects").string()), std::string::npos);
    EXPECT_NE(run.out.find((home / ".codex" / "sessions").string()), std::string::npos);
    EXPECT_NE(run.out.find((home / ".qwen" / "projects").string()), std::string::npos);

    // A log folder without usage is no reason for that message: it shows zeros.
    fs::create_directories(home / ".codex" / "sessions");
    const ZelkRun empty = runZelk("report");
    EXPECT_EQ(empty.out.find("No Claude Code"), std::string::npos) << empty.out;
    EXPECT_NE(empty.out.find("Today         $0.00"), std::string::npos) << empty.out;
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A Claude Code line without a request key: only the scanner can keep it from counting twice.
std::string claudeLine(int output, const char* timestamp) {
    return std::string(R"({"type":"assistant","cwd":"/p","timestamp":")") + timestamp +
           R"(","message":{"model":"claude-sonnet-4-5","usage":{"input_tokens":10,)"
           R"("output_tokens":)" +
           std::to_string(output) + "}}}\n";
}

std::string codexLog(int output, const char* timestamp) {
    return std::string(R"({"type":"session_meta","payload":{"cwd":"/c"}})") + "\n" +
           R"({"type":"turn_context","payload":{"model":"gpt-5"}})" + "\n" +
           R"({"type":"event_msg","timestamp":")" + timestamp +
           R"(","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1000,)"
           R"("cached_input_tokens":200,"output_tokens":)" +
           std::to_string(output) + "}}}}\n";
}

// Output tokens per date and tool of a snapshot's rollups.
std::map<std::string, std::map<std::string, double>> outputsOf(const core::Json& snapshot) {
    std::map<std::string, std::map<std::string, double>> outputs;
    for (const auto& day : snapshot["rollups"]) {
        for (const auto& [tool, totals] : day["byTool"].items()) {
            outputs[day["date"]][tool] = totals["outputTokens"].get<double>();
        }
    }
    return outputs;
}

TEST_F(ReportTest, ReadsEveryFolderTheToolsWriteAndTheAddedOnes) {
    // Claude Code: the old default with the new one linked to it (one file, counted once), a
    // second account's folder, and a folder added in the settings.
    writeText(home / ".claude/projects/p/a.jsonl", claudeLine(5, "2025-03-07T10:00:00Z"));
    fs::create_directories(home / ".config");
    fs::create_directory_symlink("../.claude", home / ".config/claude");
    writeText(home / "work-account/projects/q/b.jsonl", claudeLine(20, "2025-03-07T12:00:00Z"));
    writeText(home / "old-machine/p/c.jsonl", claudeLine(7, "2025-03-08T09:00:00Z"));
    writeText(home / "data/dev.vantor.zelk/settings.json",
              R"({"extraLogFolders": {"claude": [")" + (home / "old-machine").string() + R"("]}})");
    // Codex: a live and an archived session below CODEX_HOME; ~/.codex is then not read.
    writeText(home / "codex-home/sessions/2025/03/08/rollout-2025-03-08T10-00-00-aaaa.jsonl",
              codexLog(100, "2025-03-08T10:00:00Z"));
    writeText(home / "codex-home/archived_sessions/rollout-2025-03-08T11-00-00-bbbb.jsonl",
              codexLog(40, "2025-03-08T11:00:00Z"));
    writeText(home / ".codex/sessions/rollout-2025-03-08T12-00-00-cccc.jsonl",
              codexLog(1000, "2025-03-08T12:00:00Z"));
    setenv("CLAUDE_CONFIG_DIR", (home / "work-account").c_str(), 1);
    setenv("CODEX_HOME", (home / "codex-home").c_str(), 1);

    const auto run = testing::runProgram(ZELK_EXECUTABLE, {"report", "--json", "--verbose"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::map<std::string, std::map<std::string, double>> expected = {
        {"2025-03-07", {{"claude", 25}}},
        {"2025-03-08", {{"claude", 7}, {"codex", 140}}},
    };
    EXPECT_EQ(outputsOf(core::Json::parse(run.out)), expected);
    EXPECT_EQ(run.err, "Claude Code: ~/work-account/projects: found, 1 log file\n"
                       "Claude Code: ~/.config/claude/projects: found, 1 log file\n"
                       "Claude Code: ~/.claude/projects: found, 1 log file\n"
                       "Claude Code: ~/old-machine (added): found, 1 log file\n"
                       "Codex: ~/codex-home/sessions: found, 1 log file\n"
                       "Codex: ~/codex-home/archived_sessions: found, 1 log file\n"
                       "Gemini CLI: ~/.gemini/tmp: not found\n"
                       "Gemini CLI: ~/.qwen/tmp: not found\n"
                       "Gemini CLI: ~/.qwen/projects: not found\n"
                       "OpenCode: ~/data/opencode/storage: not found\n"
                       "Kilo: ~/data/kilo/storage: not found\n"
                       "Cline: ~/.config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks: "
                       "not found\n"
                       "Cline: ~/.config/Code - Insiders/User/globalStorage/"
                       "saoudrizwan.claude-dev/tasks: not found\n"
                       "Cline: ~/.config/VSCodium/User/globalStorage/saoudrizwan.claude-dev/tasks: "
                       "not found\n"
                       "Cline: ~/.config/Cursor/User/globalStorage/saoudrizwan.claude-dev/tasks: "
                       "not found\n"
                       "Cline: ~/.config/Windsurf/User/globalStorage/saoudrizwan.claude-dev/tasks: "
                       "not found\n"
                       "Cline: ~/.cline/data/tasks: not found\n"
                       "Cline: ~/.cline/data/sessions: not found\n");

    // Archived, the session still counts; the added folder deleted, its usage is kept.
    fs::create_directories(home / "codex-home/archived_sessions");
    fs::rename(home / "codex-home/sessions/2025/03/08/rollout-2025-03-08T10-00-00-aaaa.jsonl",
               home / "codex-home/archived_sessions/rollout-2025-03-08T10-00-00-aaaa.jsonl");
    fs::remove_all(home / "old-machine");
    const auto later = testing::runProgram(ZELK_EXECUTABLE, {"report", "--json", "--verbose"});
    ASSERT_EQ(later.status, 0) << later.err;
    EXPECT_EQ(outputsOf(core::Json::parse(later.out)), expected);
    EXPECT_NE(later.err.find("Claude Code: ~/old-machine (added): not found\n"), std::string::npos)
        << later.err;
    EXPECT_NE(later.err.find("Codex: ~/codex-home/sessions: found, no log files\n"),
              std::string::npos)
        << later.err;

    // The folder taken out of the settings: no longer read, its usage goes with it.
    writeText(home / "data/dev.vantor.zelk/settings.json", "{}");
    const auto removed = testing::runProgram(ZELK_EXECUTABLE, {"report", "--json"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    const std::map<std::string, std::map<std::string, double>> after = {
        {"2025-03-07", {{"claude", 25}}},
        {"2025-03-08", {{"codex", 140}}},
    };
    EXPECT_EQ(outputsOf(core::Json::parse(removed.out)), after);
}

// OpenCode's database as the tool writes it: a session, its messages and their parts.
void writeOpenCodeDatabase(const fs::path& path, const std::vector<std::string>& statements) {
    fs::create_directories(path.parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::vector<std::string> all = {
        "PRAGMA journal_mode=WAL",
        "CREATE TABLE session (id TEXT PRIMARY KEY, directory TEXT NOT NULL, "
        "time_updated INTEGER NOT NULL)",
        "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created "
        "INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL)",
        "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT "
        "NULL, time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL)",
    };
    all.insert(all.end(), statements.begin(), statements.end());
    for (const std::string& sql : all) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    sqlite3_close(db);
}

// The running app makes its figures again when a database beside the logs changed, though no
// log did: the databases tell when what they add changed.
TEST_F(ReportTest, TheDatabasesTellWhetherWhatTheyAddChanged) {
    const std::string message =
        R"({"role":"assistant","modelID":"gpt-5","providerID":"openai",)"
        R"("time":{"created":1765022400000},"cost":0.5,)"
        R"("tokens":{"input":10,"output":20,"reasoning":0,"cache":{"read":0,"write":0}}})";
    const fs::path database = home / "data/opencode/opencode.db";
    writeOpenCodeDatabase(
        database, {"INSERT INTO session VALUES ('ses_a', '/w/app', 1765022400000)",
                   "INSERT INTO message VALUES ('msg_1', 'ses_a', 1, 1, '" + message + "')"});
    app::DatabaseUsage databases(std::nullopt, [](const std::string&) {});
    facilities::PosixFileAccess posix;
    const auto pass = [&](std::vector<core::ToolId> leftOut = {}) {
        core::ScanResult scan;
        const bool changed = databases.addTo(scan, posix, home.string(), false, leftOut);
        return std::pair{changed, scan.others.size()};
    };
    EXPECT_EQ(pass(), (std::pair{true, std::size_t{1}}));  // first read
    EXPECT_EQ(pass(), (std::pair{false, std::size_t{1}})); // nothing new
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    const std::string insert = "INSERT INTO message VALUES ('msg_2', 'ses_a', 2, 2, '" + message +
                               "'); UPDATE session SET time_updated = 1765022500000";
    EXPECT_EQ(sqlite3_exec(db, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(pass(), (std::pair{true, std::size_t{1}})); // a new message
    EXPECT_EQ(pass(), (std::pair{false, std::size_t{1}}));
    EXPECT_EQ(pass({core::ToolId::OpenCode}), (std::pair{true, std::size_t{0}})); // left out
    EXPECT_EQ(pass({core::ToolId::OpenCode}), (std::pair{false, std::size_t{0}}));
}

// A home with OpenCode (database and older message files) and Cline (a task and a session of
// the command-line Cline); every figure below is worked out by hand.
TEST_F(ReportTest, OpenCodeAndClineHomeGivesTheHandWorkedFigures) {
    // 2025-12-06T12:00:00Z
    const std::string created = R"("time":{"created":1765022400000})";
    const std::string multiStep =
        R"({"role":"assistant","modelID":"claude-sonnet-4-5","providerID":"anthropic",)" + created +
        R"(,"cost":0.0036,"path":{"cwd":"/w/app","root":"/w/app"},)"
        R"("tokens":{"input":300,"output":40,"reasoning":10,"cache":{"read":1000,"write":0}}})";
    writeOpenCodeDatabase(
        home / "data/opencode/opencode.db",
        {
            "INSERT INTO session VALUES ('ses_a', '/w/app', 1765022400000)",
            "INSERT INTO message VALUES ('msg_1', 'ses_a', 1, 1, '" + multiStep + "')",
            R"(INSERT INTO part VALUES ('prt_1', 'msg_1', 'ses_a', 1, 1, '{"type":"step-finish",)"
            R"("cost":0.0015,"tokens":{"input":200,"output":30,"reasoning":5,"cache":{"read":500,"write":100}}}'))",
            R"(INSERT INTO part VALUES ('prt_2', 'msg_1', 'ses_a', 1, 1, '{"type":"step-finish",)"
            R"("cost":0.0021,"tokens":{"input":300,"output":40,"reasoning":10,"cache":{"read":1000,"write":0}}}'))",
            R"(INSERT INTO message VALUES ('msg_2', 'ses_a', 1, 1, '{"role":"assistant",)"
            R"("modelID":"mystery-model",)" +
                created +
                R"(,"cost":0.25,"tokens":{"input":10,"output":20,"reasoning":0,"cache":{"read":0,"write":0}}}'))",
        });
    // The same message left behind in the older files: the database counts it.
    writeText(home / "data/opencode/storage/message/ses_a/msg_1.json", multiStep);
    // A session that never moved into the database.
    writeText(
        home / "data/opencode/storage/message/ses_old/msg_9.json",
        R"({"id":"msg_9","sessionID":"ses_old","role":"assistant","modelID":"gpt-5",)" + created +
            R"(,"path":{"cwd":"/w/old","root":"/w/old"},)"
            R"("tokens":{"input":1000,"output":100,"reasoning":0,"cache":{"read":0,"write":0}}})");
    const fs::path cline = home / ".config/Code/User/globalStorage/saoudrizwan.claude-dev";
    writeText(cline / "state/taskHistory.json",
              R"([{"id":"1765022400000","ts":1765022400000,"task":"fix it",)"
              R"("modelId":"claude-sonnet-4-5","cwdOnTaskInitialization":"/w/cline"}])");
    writeText(cline / "tasks/1765022400000/ui_messages.json",
              R"([{"ts":1765022400000,"type":"say","say":"text","text":"fix it"},
  {"ts":1765022401000,"type":"say","say":"api_req_started",
   "text":"{\"tokensIn\":1000,\"tokensOut\":200,\"cacheWrites\":0,\"cacheReads\":0,\"cost\":0.006}"},
  {"ts":1765022402000,"type":"say","say":"deleted_api_reqs",
   "text":"{\"tokensIn\":100,\"tokensOut\":0,\"cacheWrites\":0,\"cacheReads\":0,\"cost\":0.0003}"}])");
    writeText(home / ".cline/data/sessions/s1/s1.messages.json",
              R"({"version":1,"cwd":"/w/cli","messages":[{"id":"m1","role":"assistant",)"
              R"("ts":1765022403000,"modelInfo":{"id":"gpt-5","provider":"openai"},)"
              R"("metrics":{"inputTokens":2000,"outputTokens":0,"cacheReadTokens":0,)"
              R"("cacheWriteTokens":0,"cost":0.0025}}]})");

    const auto run = testing::runProgram(ZELK_EXECUTABLE, {"report", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const core::Json snapshot = core::Json::parse(run.out);
    ASSERT_EQ(snapshot["rollups"].size(), 1u) << run.out;
    const core::Json& day = snapshot["rollups"][0];
    EXPECT_EQ(day["date"], "2025-12-06");
    struct Row {
        const char* table;
        const char* name;
        double input, output, cacheWrite, cacheRead, cost, unpriced;
    };
    const Row rows[] = {
        // OpenCode: the two steps of msg_1 (in 200 + 300, out 30 + 5 + 40 + 10, writes 100,
        // reads 500 + 1000) at $3, $15, $3.75 and $0.30 per million: 0.0015 + 0.001275 +
        // 0.000375 + 0.00045 = 0.0036; msg_2 at its recorded $0.25; msg_9 in 1000 × $1.25/M +
        // out 100 × $10/M = 0.00225.
        {"byTool", "opencode", 1510, 205, 100, 1500, 0.25585, 0},
        // Cline: the task's request 1000 × $3/M + 200 × $15/M = 0.006 and the deleted ones
        // 100 × $3/M = 0.0003; the session's 2000 × $1.25/M = 0.0025.
        {"byTool", "cline", 3100, 200, 0, 0, 0.0088, 0},
        {"byModel", "claude-sonnet-4-5", 1600, 285, 100, 1500, 0.0099, 0},
        {"byModel", "gpt-5", 3000, 100, 0, 0, 0.00475, 0},
        {"byModel", "mystery-model (cost as recorded by OpenCode)", 10, 20, 0, 0, 0.25, 0},
        {"byProject", "/w/app", 510, 105, 100, 1500, 0.2536, 0},
        {"byProject", "/w/old", 1000, 100, 0, 0, 0.00225, 0},
        {"byProject", "/w/cline", 1100, 200, 0, 0, 0.0063, 0},
        {"byProject", "/w/cli", 2000, 0, 0, 0, 0.0025, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.table) + " " + row.name);
        ASSERT_TRUE(day[row.table].contains(row.name)) << day[row.table];
        const core::Json& totals = day[row.table][row.name];
        EXPECT_EQ(totals["inputTokens"], row.input);
        EXPECT_EQ(totals["outputTokens"], row.output);
        EXPECT_EQ(totals["cacheWriteTokens"], row.cacheWrite);
        EXPECT_EQ(totals["cacheReadTokens"], row.cacheRead);
        EXPECT_NEAR(totals["costUSD"].get<double>(), row.cost, 1e-12);
        EXPECT_EQ(totals.value("unpricedEvents", 0.0), row.unpriced);
    }
    EXPECT_EQ(day["byModel"].size(), 3u);
    EXPECT_EQ(day["byProject"].size(), 4u);

    // A second run reads nothing again and gives the same figures.
    ASSERT_TRUE(fs::exists(home / "data/dev.vantor.zelk/database-state.json"));
    const auto again = testing::runProgram(ZELK_EXECUTABLE, {"report", "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(core::Json::parse(again.out)["rollups"], snapshot["rollups"]);

    // Left out, OpenCode counts neither through its database nor through its older files.
    writeText(home / "data/dev.vantor.zelk/settings.json", R"({"leftOutTools": ["opencode"]})");
    const auto without = testing::runProgram(ZELK_EXECUTABLE, {"report", "--json"});
    ASSERT_EQ(without.status, 0) << without.err;
    const core::Json left = core::Json::parse(without.out)["rollups"];
    ASSERT_EQ(left.size(), 1u) << without.out;
    EXPECT_FALSE(left[0]["byTool"].contains("opencode")) << without.out;
    EXPECT_NEAR(left[0]["totalCostUSD"].get<double>(), 0.0088, 1e-12);
}

TEST_F(ReportTest, PricesListsTheRatesOfTheLogsModelsUnpricedOnesFirst) {
    fs::create_directories(home / ".claude" / "projects" / "p");
    std::ofstream(home / ".claude" / "projects" / "p" / "s.jsonl")
        << R"({"type":"assistant","timestamp":"2026-12-15T10:00:00Z","requestId":"r1","message":{"id":"m1","model":"claude-sonnet-4-5-20250929","usage":{"input_tokens":10,"output_tokens":5}}})"
        << "\n"
        << R"({"type":"assistant","timestamp":"2026-12-15T10:01:00Z","requestId":"r2","message":{"id":"m2","model":"claude-mystery-9","usage":{"input_tokens":10,"output_tokens":5}}})"
        << "\n";

    const ZelkRun builtin = runZelk("report --prices");
    ASSERT_EQ(builtin.status, 0);
    EXPECT_TRUE(builtin.out.starts_with(
        "Prices updated 2026-12-16: the built-in snapshot of LiteLLM's price list (commit "
        "00035b69f416)\n"))
        << builtin.out;
    const auto unpriced = builtin.out.find("Without a price");
    const auto mystery = builtin.out.find("  claude-mystery-9\n");
    const auto sonnet = builtin.out.find("  claude-sonnet-4-5-20250929 ");
    ASSERT_NE(mystery, std::string::npos) << builtin.out;
    EXPECT_LT(unpriced, mystery);
    EXPECT_LT(mystery, sonnet);
    // US dollars per million tokens: input, output, cache write, one-hour write, cache read.
    EXPECT_TRUE(std::regex_search(
        builtin.out, std::regex(R"(claude-sonnet-4-5-20250929 +3 +15 +3\.75 +6 +0\.3\n)"
                                R"( +above 200K tokens +6 +22\.5 +7\.5 +12 +0\.6\n)")))
        << builtin.out;

    // A download the app kept prices the model for the report too.
    fs::create_directories(home / "data" / "dev.vantor.zelk");
    std::ofstream(home / "data" / "dev.vantor.zelk" / "prices.json") << R"({
        "_about": {"source": "https://prices.example/p.json", "downloaded": "2026-12-20T10:00:00.000Z"},
        "anthropic/claude-mystery-9": {"litellm_provider": "anthropic", "mode": "chat",
            "input_cost_per_token": 1e-06, "output_cost_per_token": 5e-06}})";
    const ZelkRun downloaded = runZelk("report --prices");
    ASSERT_EQ(downloaded.status, 0);
    EXPECT_TRUE(downloaded.out.starts_with(
        "Prices updated 2026-12-20, downloaded from https://prices.example/p.json\n"))
        << downloaded.out;
    EXPECT_EQ(downloaded.out.find("Without a price"), std::string::npos) << downloaded.out;
    EXPECT_TRUE(std::regex_search(downloaded.out,
                                  std::regex(R"(  claude-mystery-9 +1 +5 +1\.25 +2 +0\.1\n)")))
        << downloaded.out;
}

TEST_F(ReportTest, RejectsWhatItDoesNotKnow) {
    EXPECT_EQ(runZelk("report --json --prices").status, 2);
    EXPECT_EQ(runZelk("report --yaml").status, 2);
    EXPECT_EQ(runZelk("frobnicate").status, 2);
    EXPECT_EQ(runZelk("--port").status, 2); // the application mode, without its number
}

// Gemini CLI and Qwen Code through the report: a session kept both as a document and as lines,
// a request past the long-context threshold, a reply the user rewound past, and a Qwen Code
// reply no built-in price covers. Every figure worked out by hand from the list prices.
TEST_F(ReportTest, GeminiAndQwenFiguresByHand) {
    const fs::path app = home / ".gemini/tmp/app";
    writeText(app / ".project_root", "/home/u/app\n");
    const std::string g1 =
        R"({"id":"g1","timestamp":"2026-12-10T11:00:00.000Z","type":"gemini","model":"gemini-2.5-pro","tokens":{"input":1000,"output":10,"cached":0,"thoughts":5,"tool":0,"total":1015}})";
    const std::string g2 =
        R"({"id":"g2","timestamp":"2026-12-10T11:05:00.000Z","type":"gemini","model":"gemini-2.5-pro","tokens":{"input":3000,"output":20,"cached":1000,"thoughts":0,"total":3020}})";
    writeText(app / "chats/session-2026-12-10T11-00-aaaa1111.json",
              R"({"sessionId":"s-1","projectHash":"x","messages":[)" + g1 + "," + g2 + "]}");
    writeText(
        app / "chats/session-2026-12-10T11-00-aaaa1111.jsonl",
        R"({"sessionId":"s-1","projectHash":"x"})"
        "\n" +
            g1 + "\n" + g2 + "\n" +
            R"({"id":"g3","timestamp":"2026-12-10T12:00:00.000Z","type":"gemini","model":"gemini-2.5-flash","tokens":{"input":500,"output":5,"cached":0,"total":505}})"
            "\n"
            R"({"id":"g4","timestamp":"2026-12-11T12:00:00.000Z","type":"gemini","model":"gemini-2.5-pro","tokens":null})"
            "\n"
            R"({"id":"g4","timestamp":"2026-12-11T12:00:00.000Z","type":"gemini","model":"gemini-2.5-pro","tokens":{"input":250000,"output":1000,"cached":200000,"thoughts":1000,"tool":0,"total":252000}})"
            "\n"
            R"({"$rewindTo":"g4"})"
            "\n");
    writeText(
        home / ".qwen/projects/-home-u-api/chats/qs.jsonl",
        R"({"uuid":"q1","sessionId":"qs","timestamp":"2026-12-11T13:00:00.000Z","type":"assistant","cwd":"/home/u/api","model":"qwen3-coder-plus","usageMetadata":{"promptTokenCount":5000,"candidatesTokenCount":200,"thoughtsTokenCount":50,"cachedContentTokenCount":1000}})"
        "\n");
    // Credentials beside the chats are never read: one that were would not parse as a log
    // anyway, but it must not even be reachable.
    writeText(home / ".gemini/oauth_creds.json", R"({"access_token":"secret"})");

    const ZelkRun run = runZelk("report --json");
    ASSERT_EQ(run.status, 0);
    const core::Json snapshot = core::Json::parse(run.out);
    const core::Json& rollups = snapshot["rollups"];
    ASSERT_EQ(rollups.size(), 2u) << rollups;
    const core::Json& first = rollups[0];
    const core::Json& second = rollups[1];
    EXPECT_EQ(first["date"], "2026-12-10");
    EXPECT_EQ(second["date"], "2026-12-11");
    // 12-10: g1 1000 in, 15 out; g2 2000 in, 1000 cached, 20 out; g3 500 in, 5 out.
    // g1 1000 × 1.25e-6 + 15 × 1e-5 = 0.0014; g2 2000 × 1.25e-6 + 1000 × 1.25e-7 + 20 × 1e-5
    // = 0.002825; g3 500 × 3e-7 + 5 × 2.5e-6 = 0.0001625: 0.0043875.
    const core::Json& day1 = first["byTool"]["gemini"];
    EXPECT_EQ(day1["inputTokens"], 3500);
    EXPECT_EQ(day1["outputTokens"], 40);
    EXPECT_EQ(day1["cacheReadTokens"], 1000);
    EXPECT_EQ(day1["cacheWriteTokens"], 0);
    EXPECT_NEAR(day1["costUSD"].get<double>(), 0.0043875, 1e-12);
    EXPECT_EQ(first["byProject"].size(), 1u);
    EXPECT_NEAR(first["byProject"]["/home/u/app"]["costUSD"].get<double>(), 0.0043875, 1e-12);
    // 12-11: g4's prompt of 250,000 passes 200,000: 50,000 × 2.5e-6 + 200,000 × 2.5e-7
    // + 2,000 × 1.5e-5 = 0.205. Qwen: 4,000 in, 1,000 cached, 250 out, no price.
    const core::Json& day2 = second["byTool"]["gemini"];
    EXPECT_EQ(day2["inputTokens"], 54000);
    EXPECT_EQ(day2["outputTokens"], 2250);
    EXPECT_EQ(day2["cacheReadTokens"], 201000);
    EXPECT_EQ(day2["unpricedEvents"], 1);
    EXPECT_NEAR(day2["costUSD"].get<double>(), 0.205, 1e-12);
    EXPECT_NEAR(second["byModel"]["gemini-2.5-pro"]["costUSD"].get<double>(), 0.205, 1e-12);
    EXPECT_EQ(second["byModel"]["qwen3-coder-plus"]["unpricedEvents"], 1);
    EXPECT_EQ(second["byProject"]["/home/u/api"]["outputTokens"], 250);

    // The summary names the tool with today's figure, as it names the others.
    const ZelkRun summary = runZelk("report");
    EXPECT_NE(summary.out.find("Gemini CLI"), std::string::npos) << summary.out;

    // Left out in the settings, its logs are not read and no figure holds them.
    writeText(home / "data/dev.vantor.zelk/settings.json", R"({"leftOutTools":["gemini"]})");
    const ZelkRun leftOut = runZelk("report --json --no-cache");
    ASSERT_EQ(leftOut.status, 0);
    EXPECT_EQ(core::Json::parse(leftOut.out)["rollups"], core::Json::array());
}

} // namespace
} // namespace zelk
