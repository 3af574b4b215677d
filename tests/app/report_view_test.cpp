// `zelk report` views, run as the real program against the home folder in fixtures/home,
// whose figures were worked out by hand from the built-in prices (times in UTC):
//
//   2025-03-01  /work/alpha  claude-sonnet-4-5-20250929  200,000 in, 20,000 out,
//               1,000,000 cache read = 0.60 + 0.30 + 0.30 = $1.20, in ten requests whose prompts
//               stay below the long-context tier (the first one's repeated line counts once)
//   2025-03-03  /work/alpha  claude-opus-4-1-20250805  10,000 in, 2,000 out, 16,000 cache write
//               = 0.15 + 0.15 + 0.30 = $0.60
//               /work/beta   claude-haiku-4-5-20251001  100,000 in, 40,000 out, 500,000 cache
//               read = 0.10 + 0.20 + 0.05 = $0.35
//               /work/alpha  gpt-5-codex  120,000 in of which 80,000 cached, 10,000 out
//               = 0.05 + 0.01 + 0.10 = $0.16
//   2025-03-04  /work/beta   claude-experimental-x  5,000 in, 1,000 out: no price
//   2025-03-05  /work/alpha  gpt-5-codex  120,000 in of which 80,000 cached, 24,000 out
//               = 0.05 + 0.01 + 0.24 = $0.30

#include "../support/run_program.hpp"
#include "../support/temp_dir.hpp"
#include "zelk/core/date_key.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using zelk::testing::ProgramRun;
using zelk::testing::TempDir;

// Every test gets a home folder of its own, so the logs in it are just the ones the test put
// there: the copied fixture, a few lines from writeClaudeLog, both, or none at all.
class ReportViewTest : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so home already names the folder when
    // HOME is set. The 1 makes setenv replace a value that came from the surrounding shell.
    ReportViewTest() {
        setenv("HOME", home.c_str(), 1);
        // The log times are in UTC, so with another local zone an event near midnight could count
        // for a neighbouring day and change the expected tables.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Works on a copy, so a run that writes below home leaves the fixture as it was.
    void useFixture() { fs::copy(ZELK_FIXTURE_HOME, home, fs::copy_options::recursive); }

    static ProgramRun report(std::vector<std::string> args) {
        args.insert(args.begin(), "report");
        return zelk::testing::runProgram(ZELK_EXECUTABLE, args);
    }

    // One Claude Code log of its own: each line a response of `model` with these counts.
    // Requests of 100,000 input tokens each, so that no prompt reaches the model's
    // long-context rates.
    void writeClaudeLog(const std::string& folder, const std::string& cwd,
                        const std::string& timestamp, double inputTokens) {
        const fs::path path = home / ".claude" / "projects" / folder / "session.jsonl";
        fs::create_directories(path.parent_path());
        // Appending keeps what an earlier call wrote for the same folder, but the parts count from
        // 0 again, so a second call would repeat the ids of the first.
        std::ofstream out(path, std::ios::app);
        // Splits the total into requests: 1,000,000 gives ten of 100,000, and 250,000 would give
        // two of 100,000 and a last one of 50,000 through the std::min below. Zero leaves the file
        // empty.
        for (int part = 0; inputTokens > 0; ++part, inputTokens -= 100000) {
            const std::string id = folder + "_" + std::to_string(part);
            out << Json{{"type", "assistant"},
                        {"cwd", cwd},
                        {"timestamp", timestamp},
                        {"requestId", "req_" + id},
                        {"message",
                         {{"id", "msg_" + id},
                          {"model", "claude-sonnet-4-5-20250929"},
                          {"usage",
                           {{"input_tokens", std::min(inputTokens, 100000.0)},
                            {"output_tokens", 0}}}}}}
                       .dump()
                << "\n";
        }
    }

    // Has to stay above home: members are initialised in the order they are declared, and home
    // takes its value from dir.
    TempDir dir;
    fs::path home = dir.path();
};

double nowMs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// Reads the dates out of a table by day. It cuts at the first comma and knows nothing of quoted
// cells, so a project name holding a comma would come out cut short. Output with just a header
// gives an empty list.
std::vector<std::string> firstColumn(const std::string& csv) {
    std::vector<std::string> cells;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line); // the header
    while (std::getline(lines, line)) {
        cells.push_back(line.substr(0, line.find(',')));
    }
    return cells;
}

// Compares the whole text, so widths, rounding and row order count as well as the figures. Models
// and projects come by falling cost, while days come in date order and include those without
// usage, such as 2025-03-02.
TEST_F(ReportViewTest, TablesByDayModelProjectAndTool) {
    useFixture();
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // In the table by day, Tokens is the sum of the four counts: 2025-03-01 has 200,000 + 20,000 +
    // 1,000,000 = 1,220,000, shown as 1.2M. By model, the cache reads add up to 1,000,000 +
    // 160,000 + 500,000 = 1,660,000, shown as 1.7M. A range of one day says "on" in its heading.
    const Case cases[] = {
        {{"--since", "2025-03-01", "--until", "2025-03-05"},
         "Zelk usage from 2025-03-01 to 2025-03-05, by day\n"
         "\n"
         "Date        Claude Code  Codex  Tokens  Total\n"
         "2025-03-01        $1.20  $0.00    1.2M  $1.20\n"
         "2025-03-02        $0.00  $0.00       0  $0.00\n"
         "2025-03-03        $0.95  $0.16    878K  $1.11\n"
         "2025-03-04        $0.00  $0.00      6K  $0.00\n"
         "2025-03-05        $0.00  $0.30    224K  $0.30\n"
         "Total             $2.15  $0.46    2.3M  $2.61\n"},
        {{"--since", "2025-03-01", "--until", "2025-03-05", "--by", "model"},
         "Zelk usage from 2025-03-01 to 2025-03-05, by model\n"
         "\n"
         "Model                       Input  Output  Cache write  Cache read   Cost\n"
         "claude-sonnet-4-5-20250929   200K     20K            0        1.0M  $1.20\n"
         "claude-opus-4-1-20250805      10K      2K          16K           0  $0.60\n"
         "gpt-5-codex                  240K     34K            0        160K  $0.46\n"
         "claude-haiku-4-5-20251001    100K     40K            0        500K  $0.35\n"
         "claude-experimental-x *        5K      1K            0           0  $0.00\n"
         "Total                        555K     97K          16K        1.7M  $2.61\n"
         "\n"
         "* no price for this model: its tokens are counted, its cost is not\n"},
        {{"--by", "project", "--since", "2025-03-01", "--until", "2025-03-05"},
         "Zelk usage from 2025-03-01 to 2025-03-05, by project\n"
         "\n"
         "Project      Input  Output  Cache write  Cache read   Cost\n"
         "/work/alpha   450K     56K          16K        1.2M  $2.26\n"
         "/work/beta    105K     41K            0        500K  $0.35\n"
         "Total         555K     97K          16K        1.7M  $2.61\n"},
        {{"--by", "tool", "--since", "2025-03-03", "--until", "2025-03-03"},
         "Zelk usage on 2025-03-03, by tool\n"
         "\n"
         "Tool         Input  Output  Cache write  Cache read   Cost\n"
         "Claude Code   110K     42K          16K        500K  $0.95\n"
         "Codex         120K     10K            0         80K  $0.16\n"
         "Total         230K     52K          16K        580K  $1.11\n"},
        // Days without usage in the range: no model to list.
        {{"--by", "model", "--since", "2025-01-01", "--until", "2025-01-31"},
         "Zelk usage from 2025-01-01 to 2025-01-31, by model\n"
         "\n"
         "No usage in these days.\n"},
    };
    for (const auto& [args, expected] : cases) {
        const ProgramRun run = report(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(ReportViewTest, CsvAndJsonCarryTheSameTable) {
    useFixture();
    const ProgramRun days = report({"--since", "2025-03-01", "--until", "2025-03-05", "--csv"});
    EXPECT_EQ(days.status, 0);
    EXPECT_EQ(days.out, "date,claude_cost_usd,codex_cost_usd,total_tokens,total_cost_usd\n"
                        "2025-03-01,1.2000,0.0000,1220000,1.2000\n"
                        "2025-03-02,0.0000,0.0000,0,0.0000\n"
                        "2025-03-03,0.9500,0.1600,878000,1.1100\n"
                        "2025-03-04,0.0000,0.0000,6000,0.0000\n"
                        "2025-03-05,0.0000,0.3000,224000,0.3000\n");

    // Tools go by their short ids here and are not sorted by cost, for claude at 0.0000 stands
    // before codex at 0.3000. The claude row is the model without a price: its tokens are there,
    // and unpriced_events tells a script that the cost is incomplete.
    const ProgramRun tools =
        report({"--csv", "--by", "tool", "--since", "2025-03-04", "--until", "2025-03-05"});
    EXPECT_EQ(tools.out, "tool,input_tokens,output_tokens,cache_write_tokens,cache_read_tokens,"
                         "cost_usd,unpriced_events\n"
                         "claude,5000,1000,0,0,0.0000,1\n"
                         "codex,120000,24000,0,80000,0.3000,0\n");

    // The exact figures, unrounded: a script adds them up itself.
    const ProgramRun models =
        report({"--json", "--by", "model", "--since", "2025-03-03", "--until", "2025-03-05"});
    ASSERT_EQ(models.status, 0) << models.err;
    const Json view = Json::parse(models.out);
    EXPECT_EQ(view["by"], "model");
    EXPECT_EQ(view["since"], "2025-03-03");
    EXPECT_EQ(view["until"], "2025-03-05");
    // A model's row adds up the days of the range: gpt-5-codex has 120,000 + 120,000 input tokens
    // and 0.16 + 0.30 = 0.46 dollars from 2025-03-03 and 2025-03-05. The sonnet usage of
    // 2025-03-01 lies before the range and is left out.
    const Json expectedRows = Json::parse(R"([
        {"model": "claude-opus-4-1-20250805", "inputTokens": 10000, "outputTokens": 2000,
         "cacheWriteTokens": 16000, "cacheReadTokens": 0, "costUSD": 0.6, "unpricedEvents": 0},
        {"model": "gpt-5-codex", "inputTokens": 240000, "outputTokens": 34000,
         "cacheWriteTokens": 0, "cacheReadTokens": 160000, "costUSD": 0.46, "unpricedEvents": 0},
        {"model": "claude-haiku-4-5-20251001", "inputTokens": 100000, "outputTokens": 40000,
         "cacheWriteTokens": 0, "cacheReadTokens": 500000, "costUSD": 0.35, "unpricedEvents": 0},
        {"model": "claude-experimental-x", "inputTokens": 5000, "outputTokens": 1000,
         "cacheWriteTokens": 0, "cacheReadTokens": 0, "costUSD": 0, "unpricedEvents": 1}])");
    const Json expectedTotal = Json::parse(R"(
        {"inputTokens": 355000, "outputTokens": 77000, "cacheWriteTokens": 16000,
         "cacheReadTokens": 660000, "costUSD": 1.41, "unpricedEvents": 1})");
    ASSERT_EQ(view["rows"].size(), expectedRows.size()) << models.out;
    // Equal sizes, together with each expected key being present, mean that the two objects have
    // the same keys, so an added field fails too. A failed ASSERT leaves just this lambda, and the
    // test goes on with the next row.
    auto expectSame = [](const Json& actual, const Json& expected) {
        ASSERT_EQ(actual.size(), expected.size()) << actual.dump();
        for (const auto& [key, value] : expected.items()) {
            // Has to come before the lookups: operator[] on a const Json is undefined for a key
            // that is absent.
            ASSERT_TRUE(actual.contains(key)) << key;
            if (value.is_number()) {
                // Costs are sums of doubles, which need not match the decimal figure to the last
                // bit, so numbers are compared within 1e-12.
                EXPECT_NEAR(actual[key].get<double>(), value.get<double>(), 1e-12) << key;
            } else {
                EXPECT_EQ(actual[key], value) << key;
            }
        }
    };
    for (std::size_t i = 0; i < expectedRows.size(); ++i) {
        expectSame(view["rows"][i], expectedRows[i]);
    }
    expectSame(view["total"], expectedTotal);

    const ProgramRun dayJson = report({"--json", "--since", "2025-03-03", "--until", "2025-03-03"});
    const Json day = Json::parse(dayJson.out);
    ASSERT_EQ(day["rows"].size(), 1u);
    expectSame(day["rows"][0], Json::parse(R"({"date": "2025-03-03", "claudeCostUSD": 0.95,
        "codexCostUSD": 0.16, "totalTokens": 878000, "totalCostUSD": 1.11})"));

    // --json alone keeps the whole snapshot.
    const Json snapshot = Json::parse(report({"--json"}).out);
    EXPECT_TRUE(snapshot.contains("rollups") && snapshot.contains("cursorStatus") &&
                snapshot.contains("lastRefresh"))
        << snapshot.dump();
}

// Both ends of a range belong to it, and --days includes the day it counts from, forwards from
// --since or backwards from --until.
TEST_F(ReportViewTest, RangesCountFromEitherEnd) {
    useFixture();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> dates;
    };
    // Three days back from 2024-03-01 pass through 29 February of a leap year, while 2025-02-27 to
    // 2025-03-01 has no such day. Days after the last log, such as 2025-03-06, are still listed.
    const Case cases[] = {
        {{"--days", "2", "--until", "2025-03-03"}, {"2025-03-02", "2025-03-03"}},
        {{"--since", "2025-03-04", "--days", "3"}, {"2025-03-04", "2025-03-05", "2025-03-06"}},
        {{"--since=2025-02-27", "--until=2025-03-01"}, {"2025-02-27", "2025-02-28", "2025-03-01"}},
        {{"--until", "2024-03-01", "--days", "3"}, {"2024-02-28", "2024-02-29", "2024-03-01"}},
        {{"--since", "2024-12-31", "--until", "2025-01-01"}, {"2024-12-31", "2025-01-01"}},
    };
    for (const auto& [args, dates] : cases) {
        std::vector<std::string> withCsv = args;
        withCsv.push_back("--csv");
        const ProgramRun run = report(withCsv);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(firstColumn(run.out), dates) << run.out;
    }
}

TEST_F(ReportViewTest, TheRangeEndsTodayUnlessTold) {
    useFixture();
    // Taken once, so the log, today and yesterday agree with each other even if midnight passes in
    // between.
    const double now = nowMs();
    writeClaudeLog("-work-today", "/work/today", zelk::core::toIsoUtc(now), 1000000); // $3.00
    const std::string today = zelk::core::toDateKey(now);
    const std::string yesterday = zelk::core::toDateKey(now - 86400000.0); // UTC: no DST

    const ProgramRun twoDays = report({"--days", "2"});
    const ProgramRun sinceYesterday = report({"--since", yesterday});
    // A run across midnight sees another today: only then are the dates allowed to move.
    if (zelk::core::toDateKey(nowMs()) != today) {
        // The expected text holds the dates from the start of the test, which a run after midnight
        // would not print.
        GTEST_SKIP() << "the date changed while the test ran";
    }
    const std::string expected = "Zelk usage from " + yesterday + " to " + today +
                                 ", by day\n"
                                 "\n"
                                 "Date        Claude Code  Codex  Tokens  Total\n" +
                                 yesterday + "        $0.00  $0.00       0  $0.00\n" + today +
                                 "        $3.00  $0.00    1.0M  $3.00\n"
                                 "Total             $3.00  $0.00    1.0M  $3.00\n";
    EXPECT_EQ(twoDays.out, expected);
    EXPECT_EQ(sinceYesterday.out, expected);

    // Without --since or --days: 30 days up to today, or up to --until.
    const ProgramRun month = report({"--csv"});
    const auto dates = firstColumn(month.out);
    ASSERT_EQ(dates.size(), 30u) << month.out;
    // The 30 days include today, so the first one lies 29 days back.
    EXPECT_EQ(dates.front(), zelk::core::toDateKey(now - 29 * 86400000.0));
    EXPECT_EQ(dates.back(), today);
    // 25 days from 4 to 28 February and 5 in March make 30.
    EXPECT_EQ(firstColumn(report({"--until", "2025-03-05", "--csv"}).out).front(), "2025-02-04");
}

TEST_F(ReportViewTest, NamesFromTheLogsCannotBreakTheTable) {
    // A project folder named with a comma, quotes and an escape sequence, and one with a
    // non-ASCII letter that takes one column in the terminal.
    writeClaudeLog("-odd", "/work/a,\"b\"\x1b[2Jc", "2025-03-01T10:00:00Z", 1000000);
    writeClaudeLog("-cafe", "/work/caf\xC3\xA9", "2025-03-01T11:00:00Z", 2000000);

    const ProgramRun text =
        report({"--by", "project", "--since", "2025-03-01", "--until", "2025-03-01"});
    // The escape byte becomes a question mark, so the terminal gets plain text and not a command
    // to clear the screen. Padding goes by columns: the first name takes 10 and the second 16,
    // hence 9 and 3 spaces before the counts. Counted in bytes, the first row would stand one
    // column too far left.
    EXPECT_EQ(text.out, "Zelk usage on 2025-03-01, by project\n"
                        "\n"
                        "Project           Input  Output  Cache write  Cache read   Cost\n"
                        "/work/caf\xC3\xA9         2.0M       0            0           0  $6.00\n"
                        "/work/a,\"b\"?[2Jc   1.0M       0            0           0  $3.00\n"
                        "Total              3.0M       0            0           0  $9.00\n");

    const ProgramRun csv =
        report({"--by", "project", "--since", "2025-03-01", "--until", "2025-03-01", "--csv"});
    // Here the escape byte stays as it is in the log. The name with a comma and quotes is wrapped
    // in quotes with its own quotes doubled, as CSV readers expect; the other name stays bare.
    EXPECT_EQ(csv.out, "project,input_tokens,output_tokens,cache_write_tokens,cache_read_tokens,"
                       "cost_usd,unpriced_events\n"
                       "/work/caf\xC3\xA9,2000000,0,0,0,6.0000,0\n"
                       "\"/work/a,\"\"b\"\"\x1b[2Jc\",1000000,0,0,0,3.0000,0\n");
}

TEST_F(ReportViewTest, WrongOptionsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // 2025 is no leap year, so its 29 February is refused like a misspelt date. The three range
    // options together are refused even when they agree, as 1 to 5 March is five days. Ten days
    // ending on 0000-01-05 would start on 27 December of the year before 0000.
    const Case cases[] = {
        {{"--yaml"}, "unknown option \"--yaml\""},
        {{"june"}, "unexpected argument \"june\""},
        {{"--since", "2025-02-29"}, "--since needs a date as YYYY-MM-DD, not \"2025-02-29\""},
        {{"--until", "2025-3-01"}, "--until needs a date as YYYY-MM-DD, not \"2025-3-01\""},
        {{"--since", "yesterday"}, "--since needs a date as YYYY-MM-DD, not \"yesterday\""},
        {{"--since"}, "--since needs a value: --since YYYY-MM-DD"},
        {{"--days", "0"}, "--days needs a whole number from 1 to 10000, not \"0\""},
        {{"--days", "7d"}, "--days needs a whole number from 1 to 10000, not \"7d\""},
        {{"--days", "-3"}, "--days needs a whole number from 1 to 10000, not \"-3\""},
        {{"--by", "week"}, "--by needs day, model, project or tool, not \"week\""},
        {{"--json=yes"}, "--json takes no value"},
        {{"--json", "--csv"}, "--json and --csv cannot be used together"},
        {{"--since", "2025-03-05", "--until", "2025-03-01"},
         "--since 2025-03-05 is after --until 2025-03-01"},
        {{"--since", "2999-01-01"}, "--since 2999-01-01 is after today"},
        {{"--since", "2025-03-01", "--until", "2025-03-05", "--days", "5"},
         "give at most two of --since, --until and --days"},
        {{"--until", "0000-01-05", "--days", "10"},
         "the range reaches beyond the years 0000 to 9999"},
    };
    for (const auto& [args, message] : cases) {
        const ProgramRun run = report(args);
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_EQ(run.out, "") << message;
        // rfind with position 0 can match only at the very beginning, so the message has to open
        // stderr; more text may follow it.
        EXPECT_EQ(run.err.rfind("zelk report: " + message, 0), 0u) << run.err;
    }
}

// No fixture is copied, so home has no logs at all. That is no error: the status stays 0.
TEST_F(ReportViewTest, WithoutLogsTheTextSaysWhereItLooked) {
    const ProgramRun text = report({"--by", "model"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("No Claude Code, Codex, Gemini CLI, OpenCode, Kilo or Cline logs found"),
              std::string::npos)
        << text.out;
    // Scripts get the table, empty.
    const ProgramRun csv = report({"--by", "model", "--csv"});
    EXPECT_EQ(csv.out, "model,input_tokens,output_tokens,cache_write_tokens,cache_read_tokens,"
                       "cost_usd,unpriced_events\n");
}

} // namespace
