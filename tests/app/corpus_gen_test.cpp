// The fake-home generator as a newcomer runs it: where its dates end, its help, its errors.

#include "../support/run_program.hpp"
#include "../support/temp_dir.hpp"
#include "zelk/core/date_key.hpp"
#include "zelk/core/file_scope.hpp"
#include "zelk/core/rollups.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/facilities/parallel_for.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using zelk::testing::ProgramRun;
using zelk::testing::TempDir;

class CorpusGenTest : public ::testing::Test {
protected:
    CorpusGenTest() {
        setenv("HOME", dir.path().c_str(), 1);
        setenv("TZ", "Europe/Berlin", 1); // dates of local days, daylight saving included
        tzset();
    }

    // Many small sessions, so that every recent day has some.
    ProgramRun generate(std::vector<std::string> extra) {
        std::vector<std::string> args = {dir.path().string(),
                                         "--seed",
                                         "3",
                                         "--claude-files",
                                         "2400",
                                         "--codex-files",
                                         "600",
                                         "--payload-bytes",
                                         "40",
                                         "--bytes",
                                         "3000000"};
        args.insert(args.end(), extra.begin(), extra.end());
        return zelk::testing::runProgram(ZELK_CORPUS_GEN, args);
    }

    // The dates with usage, oldest first, as Zelk reads the home folder.
    std::vector<std::string> usageDates() {
        zelk::facilities::PosixFileAccess posix;
        auto files = zelk::core::ScopedFileAccess::forLogTrees(posix);
        EXPECT_TRUE(files.ok());
        auto scan = zelk::core::scanLogs(**files, {}, zelk::facilities::threadParallelFor());
        EXPECT_TRUE(scan.ok());
        std::vector<std::string> dates;
        for (const auto& rollup : zelk::core::buildDailyRollups(zelk::core::usageSources(*scan))) {
            if (rollup.totalTokens > 0) {
                dates.push_back(rollup.date);
            }
        }
        return dates;
    }

    TempDir dir;
};

double nowMs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

TEST_F(CorpusGenTest, DatesEndTodayByDefault) {
    const std::string before = zelk::core::toDateKey(nowMs());
    const ProgramRun run = generate({});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string today = zelk::core::toDateKey(nowMs());
    const auto dates = usageDates();
    ASSERT_FALSE(dates.empty());
    // Up to today and no later; with 3,000 sessions over 120 days the last day or the one
    // before has usage whatever the hour.
    EXPECT_LE(dates.back(), today);
    EXPECT_GE(dates.back(), zelk::core::toDateKey(nowMs() - 2 * 86400000.0)) << before;
    EXPECT_GE(dates.front(), zelk::core::toDateKey(nowMs() - 121 * 86400000.0));
}

// Gemini CLI's and Qwen Code's replies come on top of the other logs, which stay as they were.
TEST_F(CorpusGenTest, GeminiRepliesComeBesideTheOtherLogs) {
    const auto byTool = [this] {
        zelk::facilities::PosixFileAccess posix;
        auto files = zelk::core::ScopedFileAccess::forLogTrees(posix);
        auto scan = zelk::core::scanLogs(**files, {});
        EXPECT_TRUE(scan.ok());
        std::map<zelk::core::ToolId, std::pair<double, std::size_t>> tools; // output, days
        for (const auto& rollup : zelk::core::buildDailyRollups(zelk::core::usageSources(*scan))) {
            for (const auto& [tool, totals] : rollup.byTool) {
                tools[tool].first += totals.outputTokens;
                ++tools[tool].second;
            }
        }
        return tools;
    };
    ASSERT_EQ(generate({"--end", "2025-03-30", "--gemini-messages", "0"}).status, 0);
    const auto without = byTool();
    EXPECT_FALSE(without.contains(zelk::core::ToolId::Gemini));
    ASSERT_EQ(generate({"--end", "2025-03-30", "--gemini-messages", "1500"}).status, 0);
    auto with = byTool();
    ASSERT_TRUE(with.contains(zelk::core::ToolId::Gemini));
    EXPECT_GT(with[zelk::core::ToolId::Gemini].first, 0);
    EXPECT_GT(with[zelk::core::ToolId::Gemini].second, 20u); // spread over the days
    with.erase(zelk::core::ToolId::Gemini);
    EXPECT_EQ(with, without);
}

TEST_F(CorpusGenTest, EndFixesTheLastDay) {
    // 2025-03-30 is the day the clocks go forward in Berlin.
    const ProgramRun run = generate({"--end", "2025-03-30"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto dates = usageDates();
    ASSERT_FALSE(dates.empty());
    EXPECT_EQ(dates.back(), "2025-03-30");
    EXPECT_GE(dates.front(), "2024-11-30"); // 120 days before
}

TEST_F(CorpusGenTest, HelpSaysHowBigTheDefaultHomeIs) {
    const ProgramRun help = zelk::testing::runProgram(ZELK_CORPUS_GEN, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("2400 Claude Code and 600 Codex files, about\n1 GiB"),
              std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("4000 Gemini CLI and Qwen Code replies"), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find("--end YYYY-MM-DD"), std::string::npos) << help.out;
}

TEST_F(CorpusGenTest, WrongOptionsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--end", "2025-02-29"},
         "--end needs a date from 1970 on as YYYY-MM-DD, not \"2025-02-29\""},
        {{"--end", "tomorrow"}, "--end needs a date from 1970 on as YYYY-MM-DD, not \"tomorrow\""},
        {{"--seed", "x1"}, "--seed needs a whole number, not \"x1\""},
        {{"--bytes"}, "--bytes needs a value"},
        {{"--days", "3"}, "unknown option --days"},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> withHome = {dir.path().string()};
        withHome.insert(withHome.end(), args.begin(), args.end());
        const ProgramRun run = zelk::testing::runProgram(ZELK_CORPUS_GEN, withHome);
        EXPECT_EQ(run.status, 2) << message;
        EXPECT_EQ(run.err.rfind("corpus_gen: " + message + "\n", 0), 0u) << run.err;
    }
    EXPECT_EQ(zelk::testing::runProgram(ZELK_CORPUS_GEN, {"--seed", "3"}).status, 2);
}

} // namespace
