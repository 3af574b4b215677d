/*
 * Checks how token counts are taken from Codex session logs when a log starts with a copy of
 * another session's history. Some tests run scanLogs over a fixture home through HomeFiles, which
 * reads the real file system and counts the reads. Others hand text straight to parseCodexLog,
 * with callbacks that record what it asks for and what it warns about. In the fixture tests that
 * compare tokens, tokensOf first flattens the totals by day and model into rows, with the time
 * zone set to UTC so that the dates do not depend on the machine.
 */
#include "../support/temp_dir.hpp"
#include "scoped_tz.hpp"
#include "zelk/core/codex_replay.hpp"
#include "zelk/core/log_parse.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sstream>

namespace zelk::core {
namespace {

namespace fs = std::filesystem;

// The fixture home holds one parent session P and the logs around it, all in UTC:
//   P  a plain session: 5,000 / 3,000 / 400 (input / cached / output) on 2025-10-01
//   F  a fork of P made 2025-10-03; its own turn on 2025-10-04, marked by its task_started
//   G  a fork of F made 2025-10-05 (it holds F's copy of P too); one turn the same day
//   S  a sub-agent of P spawned without its history: counted in full
//   H  a fork of P whose own part is marked only by a thread_settings_applied line
//   K  a fork of P written without any mark: its copy is found in P's own log
//   L  a fork of a session whose log is not there, without any mark
//   R  a plain session with a reset of its totals, resumed the next day
const std::string kHome = std::string(ZELK_TEST_FIXTURES) + "/codex_forks";

// Builds a path relative to the home folder, without a leading slash, so that it can follow `kHome
// + "/"` and also equals the key under which HomeFiles counts reads. `idEnd` has to be the last 12
// digits of the session id, such as 0000000000a1 for P.
std::string sessionLog(const char* day, const char* started, const char* idEnd) {
    return std::string(".codex/sessions/") + day + "/rollout-" + started +
           "-0199a0c1-0000-7000-8000-" + idEnd + ".jsonl";
}

const std::string kP = sessionLog("2025/10/01", "2025-10-01T09-00-00", "0000000000a1");
const std::string kS = sessionLog("2025/10/01", "2025-10-01T09-20-00", "0000000000e1");
const std::string kF = sessionLog("2025/10/03", "2025-10-03T14-00-00", "0000000000f1");
const std::string kG = sessionLog("2025/10/05", "2025-10-05T10-00-00", "0000000000f2");
const std::string kH = sessionLog("2025/10/06", "2025-10-06T12-00-00", "0000000000c1");
const std::string kK = sessionLog("2025/10/07", "2025-10-07T09-00-00", "0000000000d1");
const std::string kL = sessionLog("2025/10/08", "2025-10-08T09-00-00", "0000000000b1");
const std::string kR = sessionLog("2025/10/09", "2025-10-09T22-00-00", "000000000071");

// A file that cannot be opened is reported as a failure, but the caller still goes on with an
// empty text: GoogleTest's ASSERT macros cannot be used in a function that returns a value. Binary
// mode keeps the line ends as they are on disk.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// One day and model of a log: input (cached included), cached and output tokens.
struct DayTokens {
    std::string date;
    std::string model;
    double input = 0;
    double cached = 0;
    double output = 0;
    // Compares the doubles exactly, which works because the token counts here are whole numbers
    // that a double holds without rounding.
    bool operator==(const DayTokens&) const = default;
};

// GoogleTest finds this function through the namespace of DayTokens, so the two have to stay in
// the same one. It makes a failed comparison print rows such as `2025-10-04 gpt-5 1200/900/80`.
void PrintTo(const DayTokens& d, std::ostream* out) {
    *out << d.date << " " << d.model << " " << d.input << "/" << d.cached << "/" << d.output;
}

// The rows keep the order in which the days and then the models are iterated. The expected vectors
// are compared element by element, so they have to list the earlier day first, as the two rows of
// R do.
std::vector<DayTokens> tokensOf(const DayModelUsage& days) {
    std::vector<DayTokens> out;
    for (const auto& [date, models] : days) {
        for (const auto& [model, totals] : models) {
            out.push_back(
                {date, model, totals.inputTokens, totals.cacheReadTokens, totals.outputTokens});
        }
    }
    return out;
}

// The real file system with the home folder set, counting reads per path.
class HomeFiles : public FileAccess {
public:
    explicit HomeFiles(std::string home) : home_(std::move(home)) {}

    // Returns a copy taken under the lock. Indexing the result with a path that was never read
    // therefore gives 0 and adds nothing to the real counters.
    std::map<std::string, int> reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    Result<std::string> homeDir() override { return home_; }
    Result<std::string> join(const std::vector<std::string_view>& parts) override {
        return posix_.join(parts);
    }
    Result<std::vector<DirEntry>> listDir(const std::string& path) override {
        return posix_.listDir(path);
    }
    Result<FileStatus> status(const std::string& path) override { return posix_.status(path); }
    // Counts before reading, so a read that fails is counted as well. The key is the path without
    // the home folder and its slash, which requires every path read to lie below home_. The lock
    // is released before the file is read, so parallel reads do not wait for each other.
    Result<std::string> readText(const std::string& path) override {
        {
            std::lock_guard lock(mutex_);
            ++reads_[path.substr(home_.size() + 1)];
        }
        return posix_.readText(path);
    }
    Result<std::string> realPath(const std::string& path) override { return posix_.realPath(path); }

private:
    facilities::PosixFileAccess posix_;
    std::string home_;
    std::mutex mutex_;
    std::map<std::string, int> reads_;
};

const std::string kNoMarkWarning = "counted a forked Codex session in full: no replay boundary "
                                   "found in rollout-2025-10-08T09-00-00-0199a0c1-0000-7000-8000-"
                                   "0000000000b1.jsonl";

TEST(CodexForks, EachSessionCountsOnlyItsOwnTurnsOnTheirOwnDays) {
    testing::ScopedTz utc("UTC");
    HomeFiles files(kHome);
    ::testing::internal::CaptureStderr();
    // With an empty state there is no earlier result to reuse, so this scan has to parse every log
    // of the fixture home.
    auto scanned = scanLogs(files, ScanState{});
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(scanned) << scanned.error().message;

    // The whole map is compared, so a log that the scan misses fails the test just as a wrong
    // count does, and so does a log found beyond these eight.
    const std::map<std::string, std::vector<DayTokens>> expected = {
        {kP, {{"2025-10-01", "gpt-5-codex", 5000, 3000, 400}}},
        {kS, {{"2025-10-01", "gpt-5-codex", 400, 100, 50}}},
        // 6,200 / 3,900 / 480 less the copied 5,000 / 3,000 / 400; nothing on the fork's day.
        {kF, {{"2025-10-04", "gpt-5", 1200, 900, 80}}},
        // 7,000 / 4,500 / 600 less F's last total; the model comes from the copied turn.
        {kG, {{"2025-10-05", "gpt-5", 800, 600, 120}}},
        {kH, {{"2025-10-06", "gpt-5-codex", 300, 100, 50}}},
        {kK, {{"2025-10-07", "gpt-5-codex", 600, 300, 70}}},
        {kL, {{"2025-10-08", "unknown", 2500, 0, 260}}},
        // 100 + 800 + 50 (a reset) on the first day; 450 - 50 after the resume.
        {kR,
         {{"2025-10-09", "gpt-5-codex", 950, 300, 65},
          {"2025-10-10", "gpt-5-codex", 400, 100, 40}}},
    };
    std::map<std::string, std::vector<DayTokens>> got;
    std::map<std::string, std::optional<std::string>> projects;
    // The state is keyed by full path. Cutting off the home folder and its slash gives the same
    // relative paths as kP to kR.
    for (const auto& [path, record] : scanned->state) {
        const std::string below = path.substr(kHome.size() + 1);
        got[below] = tokensOf(record.days);
        projects[below] = record.project;
    }
    EXPECT_EQ(got, expected);
    // G holds a copy of F, yet each of the two has to end up with its own project.
    EXPECT_EQ(projects[kF], "/work/app-fork");
    EXPECT_EQ(projects[kG], "/work/app-fork2");
    // All of stderr is compared, so a warning about any log other than L would fail here.
    EXPECT_EQ(said, kNoMarkWarning + "\n");
}

TEST(CodexForks, ParentLogIsReadOnlyWhenItsChildIsParsed) {
    zelk::testing::TempDir home;
    // Works on a copy because this test removes a log and changes a modification time, which must
    // not touch the shared fixtures.
    fs::copy(kHome, home.path(), fs::copy_options::recursive);
    fs::remove(home.path() / kL); // its warning belongs to the test above
    HomeFiles files(home.path().string());
    ::testing::internal::CaptureStderr();
    auto first = scanLogs(files, ScanState{});
    ASSERT_TRUE(first);
    // K is the one log whose copy is found in its parent's log.
    EXPECT_EQ(files.reads()[kP], 2);
    EXPECT_EQ(files.reads()[kK], 1);

    // Passing the first result back in means that no log has changed, so P stays at two reads: one
    // for its own parse and one for K's.
    auto unchanged = scanLogs(files, first->state);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(files.reads()[kP], 2);

    // Only the modification time moves and the content stays the same. That is enough for K to be
    // parsed again, which takes K from 1 read to 2 and P from 2 to 3. P is read for K's sake
    // alone; parsing P again as well would make it 4.
    fs::last_write_time(home.path() / kK,
                        fs::last_write_time(home.path() / kK) + std::chrono::seconds(5));
    auto second = scanLogs(files, first->state);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(second);
    EXPECT_EQ(files.reads()[kP], 3);
    EXPECT_EQ(files.reads()[kK], 2);
    // The content of K is the same, so its second parse has to give the same record except for the
    // time: 5 seconds are 5,000 in mtimeMs. The keys are full paths, which is why K is found by
    // the end of its path.
    EXPECT_EQ(second->state, [&] {
        ScanState state = first->state;
        for (auto& [path, record] : state) {
            if (path.ends_with(kK)) {
                record.mtimeMs += 5000;
            }
        }
        return state;
    }());
}

struct ParseCase {
    const char* what;
    std::string log;
    // Decides whether the sessionLog callback hands out P's text or reports that there is no such
    // log.
    bool parentLogFound;
    std::vector<DayTokens> days;
    bool warned;
};

TEST(CodexForks, WhereTheCopyEnds) {
    testing::ScopedTz utc("UTC");
    const std::string parent = readFile(kHome + "/" + kP);
    // The last two cases parse the same log K and differ only in whether P's log can be had. With
    // it, 5,600 / 3,300 / 470 less P's 5,000 / 3,000 / 400 leaves 600 / 300 / 70. Without it
    // nothing can be taken off, so the full amount is counted and a warning is given.
    const ParseCase cases[] = {
        {"task_started of its own", kF, false, {{"2025-10-04", "gpt-5", 1200, 900, 80}}, false},
        {"thread_settings_applied of its own",
         kH,
         false,
         {{"2025-10-06", "gpt-5-codex", 300, 100, 50}},
         false},
        {"the parent's totals", kK, true, {{"2025-10-07", "gpt-5-codex", 600, 300, 70}}, false},
        {"no mark and no parent log",
         kK,
         false,
         {{"2025-10-07", "gpt-5-codex", 5600, 3300, 470}},
         true},
    };
    for (const ParseCase& c : cases) {
        std::vector<std::string> warnings;
        std::vector<std::string> asked;
        CodexLogContext context;
        context.fileName = "child.jsonl";
        // Records each id asked for before answering, so that the test also sees requests that get
        // no log back.
        context.sessionLog = [&](std::string_view id) -> std::optional<std::string> {
            asked.emplace_back(id);
            return c.parentLogFound ? std::optional(parent) : std::nullopt;
        };
        context.warn = [&](const std::string& message) { warnings.push_back(message); };
        const LogParseResult result = parseCodexLog(readFile(kHome + "/" + c.log), context);
        EXPECT_EQ(tokensOf(bucketByDay(result.events)), c.days) << c.what;
        const std::vector<std::string> expectedWarnings =
            c.warned ? std::vector<std::string>{"counted a forked Codex session in full: no "
                                                "replay boundary found in child.jsonl"}
                     : std::vector<std::string>{};
        EXPECT_EQ(warnings, expectedWarnings) << c.what;
        // The parent's log is only asked for when no line of the child marks its own part.
        const std::vector<std::string> expectedAsks =
            c.log == kK ? std::vector<std::string>{"0199a0c1-0000-7000-8000-0000000000a1"}
                        : std::vector<std::string>{};
        // Comparing the list, not just its content, also checks that K's parent is asked for
        // exactly once, by its full session id, whether or not its log is found.
        EXPECT_EQ(asked, expectedAsks) << c.what;
    }
}

// Ends every line with a line feed, the last one included, so the text looks like a log whose last
// line was written completely.
std::string jsonLines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

TEST(CodexForks, OnlyACopyOfTheNamedParentIsAReplay) {
    testing::ScopedTz utc("UTC");
    // The totals in these lines are running totals of a session. If this line is taken as a copy,
    // only the growth after it counts: 1,000 - 900 = 100 input and 100 - 90 = 10 output tokens. If
    // it is not, the full 1,000 and 100 count.
    const char* copiedTotals =
        R"({"timestamp":"2025-11-02T10:00:00.002Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":900,"cached_input_tokens":0,"output_tokens":90}}}})";
    // started_at is the same instant as the line's own timestamp, 10:05:00Z, in Unix seconds.
    const char* ownStart =
        R"({"timestamp":"2025-11-02T10:05:00.000Z","type":"event_msg","payload":{"type":"task_started","started_at":1762077900}})";
    const char* ownTotals =
        R"({"timestamp":"2025-11-02T10:05:03.000Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1000,"cached_input_tokens":0,"output_tokens":100}}}})";
    struct Case {
        const char* what;
        std::string log;
        double input;
        double output;
    };
    // The lines after the two session_meta lines are the same in each case, so the result depends
    // only on those two. A copy needs a parent named in the first of them, by forked_from_id or by
    // parent_thread_id, and the same id in the second.
    const Case cases[] = {
        {"next session_meta is the parent's",
         jsonLines(
             {R"({"timestamp":"2025-11-02T10:00:00.000Z","type":"session_meta","payload":{"id":"c","forked_from_id":"p"}})",
              R"({"timestamp":"2025-11-02T10:00:00.001Z","type":"session_meta","payload":{"id":"p"}})",
              copiedTotals, ownStart, ownTotals}),
         100, 10},
        {"spawned with the parent's history",
         jsonLines(
             {R"({"timestamp":"2025-11-02T10:00:00.000Z","type":"session_meta","payload":{"id":"c","source":{"subagent":{"thread_spawn":{"parent_thread_id":"p","depth":1}}}}})",
              R"({"timestamp":"2025-11-02T10:00:00.001Z","type":"session_meta","payload":{"id":"p"}})",
              copiedTotals, ownStart, ownTotals}),
         100, 10},
        {"next session_meta is another session's",
         jsonLines(
             {R"({"timestamp":"2025-11-02T10:00:00.000Z","type":"session_meta","payload":{"id":"c","forked_from_id":"p"}})",
              R"({"timestamp":"2025-11-02T10:00:00.001Z","type":"session_meta","payload":{"id":"q"}})",
              copiedTotals, ownStart, ownTotals}),
         1000, 100},
        {"no parent named",
         jsonLines(
             {R"({"timestamp":"2025-11-02T10:00:00.000Z","type":"session_meta","payload":{"id":"c"}})",
              R"({"timestamp":"2025-11-02T10:00:00.001Z","type":"session_meta","payload":{"id":"p"}})",
              copiedTotals, ownStart, ownTotals}),
         1000, 100},
        {"the parent named only by a later session_meta",
         jsonLines(
             {R"({"timestamp":"2025-11-02T10:00:00.000Z","type":"session_meta","payload":{"id":"c"}})",
              R"({"timestamp":"2025-11-02T10:00:00.001Z","type":"session_meta","payload":{"id":"p","forked_from_id":"c"}})",
              copiedTotals, ownStart, ownTotals}),
         1000, 100},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        CodexLogContext context;
        context.warn = [&](const std::string& message) { warnings.push_back(message); };
        const LogParseResult result = parseCodexLog(c.log, context);
        // Sums over all events, because the cases fix only the totals and not how many events they
        // are spread over.
        double input = 0, output = 0;
        for (const UsageEvent& event : result.events) {
            input += event.inputTokens;
            output += event.outputTokens;
        }
        EXPECT_EQ(input, c.input) << c.what;
        EXPECT_EQ(output, c.output) << c.what;
        // Counting in full is the right answer for the last three cases, not a fallback, so they
        // must not warn either.
        EXPECT_TRUE(warnings.empty()) << c.what;
    }
}

TEST(CodexForks, WarningIsWrittenOncePerProcess) {
    ::testing::internal::CaptureStderr();
    // Suppression goes by the full text: the message for b.jsonl is written although it differs
    // only in the file name, and the second one for a.jsonl is dropped. These file names must not
    // be used for a warning elsewhere in this program, or it would already have been written.
    warnOnce("counted a forked Codex session in full: no replay boundary found in a.jsonl");
    warnOnce("counted a forked Codex session in full: no replay boundary found in b.jsonl");
    warnOnce("counted a forked Codex session in full: no replay boundary found in a.jsonl");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "counted a forked Codex session in full: no replay boundary found in a.jsonl\n"
              "counted a forked Codex session in full: no replay boundary found in b.jsonl\n");
}

} // namespace
} // namespace zelk::core
