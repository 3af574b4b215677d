/*
 * Checks which log folders are found from a home folder, environment variables and added folders,
 * and what a scan of them counts. The first two tests compare plain values and write no files. The
 * LogRootsScan tests build a tree in a temporary folder, turn it into roots, scan it through a
 * scoped view of a file access that counts reads, and reduce the result to totals that can be
 * worked out by hand. The state from one scan can be passed to the next, which is how the cases
 * tell a reused file from one that was read again.
 */
#include "../support/temp_dir.hpp"
#include "zelk/core/file_scope.hpp"
#include "zelk/core/log_roots.hpp"
#include "zelk/core/rollups.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace zelk::core {
namespace {

namespace fs = std::filesystem;
using zelk::testing::TempDir;

constexpr auto V = LogRootOrigin::Variable;
constexpr auto D = LogRootOrigin::Default;
constexpr auto A = LogRootOrigin::Added;
constexpr auto kClaude = ToolId::Claude;
constexpr auto kCodex = ToolId::Codex;
constexpr auto kGemini = ToolId::Gemini;

// The roots of the tools these cases are about, in their order.
std::vector<LogRoot> claudeCodexAndGemini(std::vector<LogRoot> roots) {
    // The order of what stays is kept, so the tables below check the order of discovery too.
    // Without the filter, nine more roots would follow the defaults.
    std::erase_if(roots, [](const LogRoot& root) {
        return root.tool != ToolId::Claude && root.tool != ToolId::Codex &&
               root.tool != ToolId::Gemini;
    });
    return roots;
}

// The variables and added folders of a row go in together with the home folder /home/u. The
// expected list is the whole filtered result, so an extra root or a changed order fails the row.
struct DiscoveryCase {
    const char* name;
    std::map<std::string, std::string, std::less<>> variables;
    AddedLogFolders added;
    std::vector<LogRoot> expected;
};

TEST(DiscoverLogRoots, TableOfEnvironments) {
    // A root holds the tool, the folder to scan, where the root came from and the folder that is
    // granted for reading. The Claude and Codex defaults grant the parent, as /home/u/.codex for
    // both of its session folders. Roots from a variable or an added folder grant just themselves
    // in the rows below.
    const std::vector<LogRoot> defaults = {
        {kClaude, "/home/u/.config/claude/projects", D, "/home/u/.config/claude"},
        {kClaude, "/home/u/.claude/projects", D, "/home/u/.claude"},
        {kCodex, "/home/u/.codex/sessions", D, "/home/u/.codex"},
        {kCodex, "/home/u/.codex/archived_sessions", D, "/home/u/.codex"},
        {kGemini, "/home/u/.gemini/tmp", D, "/home/u/.gemini/tmp"},
        {kGemini, "/home/u/.qwen/tmp", D, "/home/u/.qwen/tmp"},
        {kGemini, "/home/u/.qwen/projects", D, "/home/u/.qwen/projects"},
    };
    // Gemini CLI keeps its credentials in ~/.gemini: each root grants itself alone.
    const std::vector<LogRoot> geminiDefaults(defaults.end() - 3, defaults.end());
    // Gemini's roots come after those of Claude and Codex, so a row can spell out the part it
    // changes and have these three appended. The GEMINI_CLI_HOME row lists everything, because its
    // new root goes in before them.
    const auto withGemini = [&](std::vector<LogRoot> roots) {
        roots.insert(roots.end(), geminiDefaults.begin(), geminiDefaults.end());
        return roots;
    };
    // Paths are expected in a normal form: "/work/claude-b/" loses its slash, "~/.claude" gets the
    // home folder and "/srv/x/../codex" becomes "/srv/codex". A folder named twice keeps its first
    // entry: CLAUDE_CONFIG_DIR set to ~/.claude turns that root into a Variable one with the
    // narrower grant, while adding /home/u/.codex/sessions leaves the Default one as it was.
    const DiscoveryCase cases[] = {
        {"nothing set", {}, {}, defaults},
        {"empty values count as unset",
         {{"CLAUDE_CONFIG_DIR", ""}, {"CODEX_HOME", ""}},
         {},
         defaults},
        {"relative values are passed over",
         {{"CLAUDE_CONFIG_DIR", "claude"}, {"CODEX_HOME", "./codex"}},
         {},
         defaults},
        {"CLAUDE_CONFIG_DIR comes first, the defaults stay",
         {{"CLAUDE_CONFIG_DIR", "/work/claude-b/"}},
         {},
         withGemini({
             {kClaude, "/work/claude-b/projects", V, "/work/claude-b/projects"},
             {kClaude, "/home/u/.config/claude/projects", D, "/home/u/.config/claude"},
             {kClaude, "/home/u/.claude/projects", D, "/home/u/.claude"},
             {kCodex, "/home/u/.codex/sessions", D, "/home/u/.codex"},
             {kCodex, "/home/u/.codex/archived_sessions", D, "/home/u/.codex"},
         })},
        {"CLAUDE_CONFIG_DIR naming a default folder gives it once",
         {{"CLAUDE_CONFIG_DIR", "~/.claude"}},
         {},
         withGemini({
             {kClaude, "/home/u/.claude/projects", V, "/home/u/.claude/projects"},
             {kClaude, "/home/u/.config/claude/projects", D, "/home/u/.config/claude"},
             {kCodex, "/home/u/.codex/sessions", D, "/home/u/.codex"},
             {kCodex, "/home/u/.codex/archived_sessions", D, "/home/u/.codex"},
         })},
        {"CODEX_HOME replaces ~/.codex",
         {{"CODEX_HOME", "/srv/x/../codex"}},
         {},
         withGemini({
             {kClaude, "/home/u/.config/claude/projects", D, "/home/u/.config/claude"},
             {kClaude, "/home/u/.claude/projects", D, "/home/u/.claude"},
             {kCodex, "/srv/codex/sessions", V, "/srv/codex/sessions"},
             {kCodex, "/srv/codex/archived_sessions", V, "/srv/codex/archived_sessions"},
         })},
        {"GEMINI_CLI_HOME comes first, Qwen Code's and the defaults stay",
         {{"GEMINI_CLI_HOME", "/srv/g"}},
         {},
         {
             {kClaude, "/home/u/.config/claude/projects", D, "/home/u/.config/claude"},
             {kClaude, "/home/u/.claude/projects", D, "/home/u/.claude"},
             {kCodex, "/home/u/.codex/sessions", D, "/home/u/.codex"},
             {kCodex, "/home/u/.codex/archived_sessions", D, "/home/u/.codex"},
             {kGemini, "/srv/g/.gemini/tmp", V, "/srv/g/.gemini/tmp"},
             {kGemini, "/home/u/.gemini/tmp", D, "/home/u/.gemini/tmp"},
             {kGemini, "/home/u/.qwen/tmp", D, "/home/u/.qwen/tmp"},
             {kGemini, "/home/u/.qwen/projects", D, "/home/u/.qwen/projects"},
         }},
        {"added folders come last, each once, relative ones passed over",
         {},
         {{kCodex, "~/backup/codex/"},
          {kClaude, "/mnt/old/projects"},
          {kClaude, "logs"},
          {kClaude, "/mnt/old/projects/."},
          {kCodex, "/home/u/.codex/sessions"}},
         withGemini({
             {kClaude, "/home/u/.config/claude/projects", D, "/home/u/.config/claude"},
             {kClaude, "/home/u/.claude/projects", D, "/home/u/.claude"},
             {kClaude, "/mnt/old/projects", A, "/mnt/old/projects"},
             {kCodex, "/home/u/.codex/sessions", D, "/home/u/.codex"},
             {kCodex, "/home/u/.codex/archived_sessions", D, "/home/u/.codex"},
             {kCodex, "/home/u/backup/codex", A, "/home/u/backup/codex"},
         })},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as the same expectation runs for all of them.
        SCOPED_TRACE(c.name);
        // The roots are expected although the test creates none of these folders. Whether a folder
        // exists is settled later, when a scan reports it as Found or Missing.
        EXPECT_EQ(claudeCodexAndGemini(discoverLogRoots({"/home/u", c.variables, c.added})),
                  c.expected);
    }
    // The tools after them: each folder granted alone, as their tools keep credentials and
    // settings beside it.
    std::vector<LogRoot> others = discoverLogRoots({"/home/u", {}, {}});
    std::erase_if(others, [](const LogRoot& root) {
        return root.tool == ToolId::Claude || root.tool == ToolId::Codex ||
               root.tool == ToolId::Gemini;
    });
    // An ASSERT, because the indexes below go up to 8 and would run past the end of a shorter
    // list.
    ASSERT_EQ(others.size(), 9u);
    EXPECT_EQ(others[0], (LogRoot{ToolId::OpenCode, "/home/u/.local/share/opencode/storage", D,
                                  "/home/u/.local/share/opencode/storage"}));
    EXPECT_EQ(others[1], (LogRoot{ToolId::Kilo, "/home/u/.local/share/kilo/storage", D,
                                  "/home/u/.local/share/kilo/storage"}));
#if !defined(__APPLE__)
    // This path lies under ~/.config, which does not hold on macOS, so it is checked elsewhere
    // only. The count of nine and the last root are checked on every platform.
    EXPECT_EQ(others[2],
              (LogRoot{ToolId::Cline,
                       "/home/u/.config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks", D,
                       "/home/u/.config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks"}));
#endif
    EXPECT_EQ(others[8], (LogRoot{ToolId::Cline, "/home/u/.cline/data/sessions", D,
                                  "/home/u/.cline/data/sessions"}));
    // Compared as an ordered list, so a variable added, dropped or moved fails here.
    EXPECT_EQ(logRootVariables(),
              (std::vector<std::string_view>{"CLAUDE_CONFIG_DIR", "CODEX_HOME", "GEMINI_CLI_HOME",
                                             "XDG_DATA_HOME"}));
    // $XDG_DATA_HOME moves OpenCode's and Kilo's data, and with it their older message files.
    std::vector<LogRoot> moved = discoverLogRoots({"/home/u", {{"XDG_DATA_HOME", "/d"}}, {}});
    // Cline's roots come after OpenCode's and Kilo's. With them gone, the last two entries are the
    // ones that $XDG_DATA_HOME moves.
    std::erase_if(moved, [](const LogRoot& root) { return root.tool == ToolId::Cline; });
    // Both the path and the grant follow the variable, and the origin changes from Default to
    // Variable.
    EXPECT_EQ(std::vector(moved.end() - 2, moved.end()),
              (std::vector<LogRoot>{
                  {ToolId::OpenCode, "/d/opencode/storage", V, "/d/opencode/storage"},
                  {ToolId::Kilo, "/d/kilo/storage", V, "/d/kilo/storage"},
              }));
}

TEST(AddedLogFolders, SettingFormIsReadLeniently) {
    // A bad entry costs only itself. The number 7 and the relative "rel" are dropped, "~/b" gets
    // the home folder, and "/a/" is the same folder as "/a", so it is kept once. The string under
    // "codex" and the keys "cursor" and "nosuchtool" give no folders, and they do not stop
    // "gemini" from being read.
    const Json setting = Json::parse(R"({
        "claude": ["/a", 7, "rel", "~/b", "/a/"],
        "codex": "/not-a-list",
        "cursor": ["/c"],
        "gemini": ["/d"],
        "nosuchtool": ["/e"]
    })");
    const AddedLogFolders read = addedLogFoldersFromJson(setting, "/home/u");
    EXPECT_EQ(read, (AddedLogFolders{{kClaude, "/a"}, {kClaude, "/home/u/b"}, {kGemini, "/d"}}));
    // Written back, the folders are grouped by tool in their cleaned form, and a tool without
    // folders gets no key.
    EXPECT_EQ(toJson(read), Json::parse(R"({"claude": ["/a", "/home/u/b"], "gemini": ["/d"]})"));
    // A setting of the wrong JSON type reads as no folders at all.
    EXPECT_TRUE(addedLogFoldersFromJson(Json::array(), "/home/u").empty());
    EXPECT_EQ(withTilde("/home/u/.claude/projects", "/home/u"), "~/.claude/projects");
    // The home folder has to match as a whole path component. "/home/u" is also the beginning of
    // the text "/home/user2/x", yet that path must stay as it is.
    EXPECT_EQ(withTilde("/home/user2/x", "/home/u"), "/home/user2/x");
}

// A Claude Code line without a request key: every file that holds it counts it, so only
// the scanner's own rules can keep a file from counting twice.
std::string claudeLine(int output, const char* timestamp = "2025-03-07T10:00:00.000Z") {
    // The input is fixed at 10 and only the output varies, so a test's total is the sum of the
    // numbers it passes. The newline at the end lets lines be joined with + into one file.
    return std::string(R"({"type":"assistant","cwd":"/p","timestamp":")") + timestamp +
           R"(","message":{"model":"claude-sonnet-4-5","usage":{"input_tokens":10,)"
           R"("output_tokens":)" +
           std::to_string(output) + "}}}\n";
}

// A whole session in three lines: its folder, its model and one running total. As there is a
// single total, it is also what the session adds: codexLog(100) counts 100 output tokens, on
// 2025-03-07 unless another timestamp is given.
std::string codexLog(int output, const char* timestamp = "2025-03-07T10:00:00Z") {
    return std::string(R"({"type":"session_meta","payload":{"cwd":"/c"}})") + "\n" +
           R"({"type":"turn_context","payload":{"model":"gpt-5"}})" + "\n" +
           R"({"type":"event_msg","timestamp":")" + timestamp +
           R"(","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":1000,)"
           R"("cached_input_tokens":200,"output_tokens":)" +
           std::to_string(output) + "}}}}\n";
}

void writeFile(const fs::path& path, const std::string& text) {
    // Missing parent folders are made here, so a test names only the file it wants.
    fs::create_directories(path.parent_path());
    // Binary mode keeps the newlines as they are. The stream is a temporary and closes at the end
    // of the statement, so the text is written out before a scan looks for it.
    std::ofstream(path, std::ios::binary) << text;
}

// The real file system, counting reads.
class CountingFiles : public FileAccess {
public:
    explicit CountingFiles(std::string home) : home_(std::move(home)) {}
    // Atomic, so the count stays right even if files are read from several threads. The fixture's
    // scan() sets it back to zero each time.
    std::atomic<int> reads{0};
    // Answers with the test's temporary home, not with that of the user who runs the tests.
    Result<std::string> homeDir() override { return home_; }
    Result<std::string> join(const std::vector<std::string_view>& parts) override {
        return posix_.join(parts);
    }
    Result<std::vector<DirEntry>> listDir(const std::string& path) override {
        return posix_.listDir(path);
    }
    Result<FileStatus> status(const std::string& path) override { return posix_.status(path); }
    Result<std::string> readText(const std::string& path) override {
        // Counted before the call, so a read that fails counts as well. Listings, status and real
        // paths are not counted: zero reads means that no file's text was fetched, though folders
        // may have been walked.
        ++reads;
        return posix_.readText(path);
    }
    Result<std::string> realPath(const std::string& path) override { return posix_.realPath(path); }

private:
    facilities::PosixFileAccess posix_;
    std::string home_;
};

// Output tokens per tool and per date, the figures worked out by hand below.
struct Totals {
    // The dates add up all tools together, so a wrong day shows even when the sums per tool are
    // right.
    double claude = 0, codex = 0;
    std::map<std::string, double> byDate;
    // Compares the doubles exactly. That works because the figures are small whole numbers, which
    // a double holds and adds without rounding.
    bool operator==(const Totals&) const = default;
};

// GoogleTest finds this function by its argument type and uses it when an expectation fails, so
// the message shows the figures. It has to stay in the same namespace as Totals to be found.
void PrintTo(const Totals& t, std::ostream* out) {
    *out << "claude " << t.claude << ", codex " << t.codex << ",";
    for (const auto& [date, output] : t.byDate) {
        *out << " " << date << ": " << output;
    }
}

Totals totalsOf(const ScanResult& result) {
    Totals totals;
    // Takes the scan through the daily rollups, so these totals check the counting by day as well
    // as the reading of files.
    for (const DailyRollup& day : buildDailyRollups(usageSources(result))) {
        // Whatever is not Claude goes to codex, so this fits only trees without usage of a third
        // tool. The test with Gemini CLI's chats adds up its own sums for that reason.
        for (const auto& [tool, sum] : day.byTool) {
            (tool == kClaude ? totals.claude : totals.codex) += sum.outputTokens;
            totals.byDate[day.date] += sum.outputTokens;
        }
    }
    return totals;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty home in its own
// temporary folder. A test writes its logs, lists the folders with roots() and hands that list to
// scan().
class LogRootsScan : public ::testing::Test {
protected:
    LogRootsScan() : home(dir.path() / "home"), files(home.string()) {
        // Only the home itself is made. Log folders that a test does not write are therefore
        // reported as Missing.
        fs::create_directories(home);
    }

    // Runs the real discovery on the temporary home, with variables passed as a map and not set in
    // the process. Without arguments it gives seven roots: two of Claude, two of Codex, then three
    // of Gemini CLI and Qwen Code.
    std::vector<LogRoot> roots(std::map<std::string, std::string, std::less<>> variables = {},
                               AddedLogFolders added = {}) {
        return claudeCodexAndGemini(
            discoverLogRoots({home.string(), std::move(variables), std::move(added)}));
    }

    // Runs one scan and returns its value. Pass the state of an earlier result as previous to let
    // the scan reuse what it knows; with the default empty state there is nothing to reuse.
    ScanResult scan(const std::vector<LogRoot>& roots, const ScanState& previous = {}) {
        // Set back first, so that files.reads afterwards is the figure for this scan alone.
        files.reads = 0;
        // The scoped access is built from the same roots that are scanned and passes permitted
        // calls on to files, which is where they are counted.
        auto scoped = ScopedFileAccess::forLogRoots(files, roots);
        auto result = scanLogs(*scoped, roots, previous);
        // An ASSERT cannot stand here, as it returns without a value. A failed scan is recorded as
        // a failure and the test goes on with an empty result.
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        return result.ok() ? std::move(result).value() : ScanResult{};
    }

    // The order of these three matters: members are initialized as declared, home is made from dir
    // and files from home.
    TempDir dir;
    fs::path home;
    CountingFiles files;
};

// What was found at each root of Claude Code and Codex, in order.
std::vector<std::pair<LogRootState, std::size_t>> statesOf(const ScanResult& result) {
    std::vector<std::pair<LogRootState, std::size_t>> states;
    for (const auto& report : result.roots) {
        // With this filter a scan of the default roots gives four pairs: the newer and the older
        // Claude folder, then Codex's live and archived sessions.
        if (report.root.tool != kClaude && report.root.tool != kCodex) {
            continue;
        }
        states.emplace_back(report.state, report.files);
    }
    return states;
}

constexpr auto kFound = LogRootState::Found;
constexpr auto kMissing = LogRootState::Missing;

TEST_F(LogRootsScan, OnlyTheNewerDefaultFolder) {
    writeFile(home / ".config/claude/projects/p/a.jsonl", claudeLine(5) + claudeLine(7));
    const auto result = scan(roots());
    // Both lines of the file count, 5 + 7 = 12. The three folders that do not exist are reported
    // as Missing and do not make the scan fail.
    EXPECT_EQ(totalsOf(result), (Totals{12, 0, {{"2025-03-07", 12}}}));
    EXPECT_EQ(statesOf(result), (std::vector<std::pair<LogRootState, std::size_t>>{
                                    {kFound, 1}, {kMissing, 0}, {kMissing, 0}, {kMissing, 0}}));
}

TEST_F(LogRootsScan, ClaudeConfigDirElsewhereBesideTheDefault) {
    const fs::path other = dir.path() / "claude-b";
    writeFile(other / "projects/p/a.jsonl", claudeLine(20));
    writeFile(home / ".claude/projects/q/b.jsonl", claudeLine(3, "2025-03-08T10:00:00.000Z"));
    writeFile(other / "settings/x.jsonl", claudeLine(1000)); // not below projects
    const auto result = scan(roots({{"CLAUDE_CONFIG_DIR", other.string()}}));
    // The variable adds a folder and leaves the default in place, so both files count, each on the
    // day of its own line: 20 and 3.
    EXPECT_EQ(totalsOf(result), (Totals{23, 0, {{"2025-03-07", 20}, {"2025-03-08", 3}}}));
    // One root from the variable, two Claude defaults and two of Codex come before those three.
    // The ASSERT guards the index below.
    ASSERT_EQ(result.roots.size(), 8u); // three of them Gemini CLI's and Qwen Code's
    EXPECT_EQ(result.roots[0].root.path, (other / "projects").string());
    EXPECT_EQ(result.roots[0].files, 1u);
}

TEST_F(LogRootsScan, OldAndNewDefaultLinkedCountOnce) {
    writeFile(home / ".claude/projects/p/a.jsonl", claudeLine(5) + claudeLine(7));
    fs::create_directories(home / ".config");
    // A relative target is resolved from the folder that holds the link, so "../.claude" seen from
    // ~/.config is ~/.claude. Both default roots now lead to one folder on disk.
    fs::create_directory_symlink("../.claude", home / ".config/claude");
    const auto result = scan(roots());
    EXPECT_EQ(totalsOf(result), (Totals{12, 0, {{"2025-03-07", 12}}}));
    // Each root holds the file; the scan counts it under one path.
    EXPECT_EQ(statesOf(result), (std::vector<std::pair<LogRootState, std::size_t>>{
                                    {kFound, 1}, {kFound, 1}, {kMissing, 0}, {kMissing, 0}}));
    // One entry for the one file, under its path in ~/.claude, even though the root behind the
    // link is listed first.
    ASSERT_EQ(result.state.size(), 1u);
    EXPECT_EQ(result.state[0].first, (home / ".claude/projects/p/a.jsonl").string());

    // Two roots naming one folder through a link to the projects folder itself.
    fs::remove(home / ".config/claude");
    // Removing the path above took away the link alone and left ~/.claude and its log in place. A
    // real folder now stands there, with the link one level further down.
    fs::create_directories(home / ".config/claude");
    fs::create_directory_symlink(home / ".claude/projects", home / ".config/claude/projects");
    const auto again = scan(roots(), result.state);
    EXPECT_EQ(totalsOf(again), (Totals{12, 0, {{"2025-03-07", 12}}}));
    // The log itself has not changed, so the state of the first scan covers it and its text is not
    // fetched again.
    EXPECT_EQ(files.reads, 0);
}

TEST_F(LogRootsScan, CodexHomeWithLiveAndArchivedSessions) {
    const fs::path codexHome = dir.path() / "codex-b";
    writeFile(codexHome / "sessions/2025/03/07/rollout-2025-03-07T10-00-00-aaaa.jsonl",
              codexLog(100));
    writeFile(codexHome / "archived_sessions/rollout-2025-03-06T10-00-00-bbbb.jsonl",
              codexLog(40, "2025-03-06T10:00:00Z"));
    // CODEX_HOME replaces the default folder, unlike CLAUDE_CONFIG_DIR, so this 1000 must not show
    // up in the total. What counts is 100 live and 40 archived, 140 in all.
    writeFile(home / ".codex/sessions/2025/03/07/rollout-x-cccc.jsonl", codexLog(1000));
    const auto result = scan(roots({{"CODEX_HOME", codexHome.string()}}));
    EXPECT_EQ(totalsOf(result), (Totals{0, 140, {{"2025-03-06", 40}, {"2025-03-07", 100}}}));
}

TEST_F(LogRootsScan, ArchivingAndUnarchivingChangesNoDay) {
    // Live sessions lie in folders by date and archived ones in a single flat folder. The file
    // name is the same in both places.
    const fs::path live =
        home / ".codex/sessions/2025/03/07/rollout-2025-03-07T10-00-00-aaaa.jsonl";
    const fs::path archived =
        home / ".codex/archived_sessions/rollout-2025-03-07T10-00-00-aaaa.jsonl";
    writeFile(live, codexLog(100));
    writeFile(home / ".codex/sessions/2025/03/08/rollout-2025-03-08T10-00-00-dddd.jsonl",
              codexLog(30, "2025-03-08T10:00:00Z"));
    const Totals expected{0, 130, {{"2025-03-07", 100}, {"2025-03-08", 30}}};
    const auto first = scan(roots());
    // An ASSERT, since the later steps expect these same totals and would say nothing if the first
    // scan were already wrong.
    ASSERT_EQ(totalsOf(first), expected);

    // A rename does not create the folder it moves into, so that has to exist first.
    fs::create_directories(archived.parent_path());
    fs::rename(live, archived);
    const auto moved = scan(roots(), first.state);
    EXPECT_EQ(totalsOf(moved), expected);
    EXPECT_EQ(files.reads, 0); // the moved file kept its size and time: nothing to read

    fs::rename(archived, live);
    // Starts from the state of the second scan, which met the file under its archived path, so
    // reuse has to work in this direction too.
    const auto back = scan(roots(), moved.state);
    EXPECT_EQ(totalsOf(back), expected);
    EXPECT_EQ(files.reads, 0);

    // A copy left behind in both folders is still one session.
    fs::copy_file(live, archived);
    // Counted twice, the session would bring the total to 230 instead of 130. The number of reads
    // is left open here, as a copy may get a new modification time.
    const auto copied = scan(roots(), back.state);
    EXPECT_EQ(totalsOf(copied), expected);
}

TEST_F(LogRootsScan, AddedFolderIsReadAndMayVanish) {
    const fs::path added = dir.path() / "old-machine/projects";
    writeFile(added / "p/a.jsonl", claudeLine(9));
    writeFile(home / ".claude/projects/p/b.jsonl", claudeLine(2));
    // An added folder is scanned as it is given, with no "projects" appended, so the path has to
    // name that folder itself.
    const auto withAdded = roots({}, {{kClaude, added.string()}});
    const auto first = scan(withAdded);
    EXPECT_EQ(totalsOf(first), (Totals{11, 0, {{"2025-03-07", 11}}}));
    ASSERT_EQ(first.roots.size(), 8u);
    // Added roots follow their tool's defaults, so this one is third, after the two Claude folders
    // and before Codex's.
    EXPECT_EQ(first.roots[2].root.origin, A);
    EXPECT_EQ(first.roots[2].state, kFound);

    fs::remove_all(dir.path() / "old-machine");
    // The state passed in still knows the file that is now gone. Its 9 tokens must go with it, 11
    // - 9 = 2, so usage is not carried over for files that are no longer found.
    const auto gone = scan(withAdded, first.state);
    EXPECT_EQ(totalsOf(gone), (Totals{2, 0, {{"2025-03-07", 2}}}));
    // The root keeps its place in the report, so a vanished folder can be told from one that was
    // never added.
    EXPECT_EQ(gone.roots[2].state, kMissing);
    EXPECT_EQ(gone.roots[2].files, 0u);
}

TEST_F(LogRootsScan, NothingOutsideTheRootsBecomesReadable) {
    const fs::path added = dir.path() / "added";
    const fs::path outside = dir.path() / "outside";
    writeFile(outside / "secret.jsonl", claudeLine(500));
    writeFile(added / "a.jsonl", claudeLine(4));
    // Both links lie inside the added folder and lead out of it, one to a file and one to a
    // folder. Following either would add at least 500 to the 4 expected below.
    fs::create_symlink(outside / "secret.jsonl", added / "leak.jsonl");
    fs::create_directory_symlink(outside, added / "linked");
    const auto rootList = roots({}, {{kClaude, added.string()}});
    const auto result = scan(rootList);
    EXPECT_EQ(totalsOf(result), (Totals{4, 0, {{"2025-03-07", 4}}}));

    // The same roots are now tried directly, because a total alone does not tell a refused read
    // from one that was never attempted.
    auto scoped = ScopedFileAccess::forLogRoots(files, rootList);
    EXPECT_FALSE(scoped->readText((outside / "secret.jsonl").string()).ok());
    EXPECT_FALSE(scoped->listDir(outside.string()).ok());
    // The path itself is inside the root, so the refusal has to come from where the link leads.
    EXPECT_FALSE(scoped->readText((added / "leak.jsonl").string()).ok());
    EXPECT_FALSE(scoped->readText((home / ".bashrc").string()).ok());
    // A grant covers the folder and what is below it, not the folder above.
    EXPECT_FALSE(scoped->listDir(dir.path().string()).ok());
    // Shows that the refusals above do not come from an access that refuses everything.
    EXPECT_TRUE(scoped->readText((added / "a.jsonl").string()).ok());
}

// Gemini CLI's chats and Qwen Code's, through the scoped access: a session kept both as a
// document and as lines counts each reply once, each project folder names its project (beside
// the chats, or under history/ in newer releases), and files outside "chats" are no logs.
TEST_F(LogRootsScan, GeminiAndQwenChatsWithTheirProjects) {
    const fs::path app = home / ".gemini/tmp/app";
    // The newline at the end must not become part of the project, which is expected as
    // "/home/u/app" below.
    writeFile(app / ".project_root", "/home/u/app\n");
    writeFile(
        app / "chats/session-2026-12-10T08-00-aaaa1111.json",
        R"({"sessionId":"s-2","messages":[)"
        R"({"id":"g1","timestamp":"2026-12-10T08:00:02.000Z","type":"gemini","model":"gemini-2.5-pro","tokens":{"input":1000,"output":10,"thoughts":5}},)"
        R"({"id":"g2","timestamp":"2026-12-10T08:01:00.000Z","type":"gemini","model":"gemini-2.5-pro","tokens":{"input":3000,"output":20,"cached":1000}}]})");
    // The same session as lines: g1 and g2 come again under their ids, and g3 is new. Adding up
    // both files in full would give the project 75 output tokens instead of 40.
    writeFile(
        app / "chats/session-2026-12-10T08-00-aaaa1111.jsonl",
        R"({"sessionId":"s-2"})"
        "\n"
        R"({"id":"g1","timestamp":"2026-12-10T08:00:02.000Z","type":"gemini","model":"gemini-2.5-pro","tokens":{"input":1000,"output":10,"thoughts":5}})"
        "\n"
        R"({"id":"g2","timestamp":"2026-12-10T08:01:00.000Z","type":"gemini","model":"gemini-2.5-pro","tokens":{"input":3000,"output":20,"cached":1000}})"
        "\n"
        R"({"id":"g3","timestamp":"2026-12-10T09:00:00.000Z","type":"gemini","model":"gemini-2.5-flash","tokens":{"input":500,"output":5}})"
        "\n");
    // Not a chat: a log of prompts beside the chats' folder.
    writeFile(
        app / "logs.json",
        R"({"sessionId":"s-2","messages":[{"id":"x","timestamp":"2026-12-10T08:00:00.000Z","type":"gemini","tokens":{"output":1000}}]})");
    // This project has no .project_root beside its chats. Its name is found under history/, in the
    // folder that is also called "web".
    writeFile(home / ".gemini/history/web/.project_root", "/home/u/web\n");
    writeFile(
        home / ".gemini/tmp/web/chats/session-2026-12-11T10-00-bbbb2222.jsonl",
        R"({"sessionId":"s-3"})"
        "\n"
        R"({"id":"w1","timestamp":"2026-12-11T10:00:01.000Z","type":"gemini","model":"gemini-2.5-flash","tokens":{"input":100,"output":7}})"
        "\n");
    // This reply states its folder in cwd, the project expected below. Its prompt count of 5000
    // includes the 1000 tokens read from the cache.
    writeFile(
        home / ".qwen/projects/-home-u-api/chats/qs.jsonl",
        R"({"uuid":"q2","sessionId":"qs","timestamp":"2026-12-11T11:00:00.000Z","type":"assistant","cwd":"/home/u/api","model":"qwen3-coder-plus","usageMetadata":{"promptTokenCount":5000,"candidatesTokenCount":200,"thoughtsTokenCount":50,"cachedContentTokenCount":1000}})"
        "\n");
    const auto result = scan(roots());
    std::map<std::string, double> outputByProject;
    double geminiOutput = 0, geminiInput = 0, geminiCacheRead = 0;
    for (const DailyRollup& day : buildDailyRollups(usageSources(result))) {
        for (const auto& [project, sum] : day.byProject) {
            outputByProject[project] += sum.outputTokens;
        }
        // A day without usage of this tool has no entry in the map, so it is looked up before use.
        if (auto it = day.byTool.find(kGemini); it != day.byTool.end()) {
            geminiOutput += it->second.outputTokens;
            geminiInput += it->second.inputTokens;
            geminiCacheRead += it->second.cacheReadTokens;
        }
    }
    // app: 10 + 5 thoughts, 20, 5; web: 7; api: 200 + 50 thoughts.
    EXPECT_EQ(outputByProject, (std::map<std::string, double>{
                                   {"/home/u/app", 40}, {"/home/u/web", 7}, {"/home/u/api", 250}}));
    // The three projects together, 40 + 7 + 250. Qwen Code's reply is among them, as its usage is
    // recorded under the Gemini tool.
    EXPECT_EQ(geminiOutput, 297);
    // 1000 + (3000 - 1000) + 500 + 100 + (5000 - 1000).
    EXPECT_EQ(geminiInput, 7600);
    // 1000 each from g2 and from the Qwen reply. They were taken out of the input above, so no
    // token counts in both figures.
    EXPECT_EQ(geminiCacheRead, 2000);
    std::vector<std::pair<std::string, std::size_t>> found;
    for (const auto& report : result.roots) {
        if (report.root.tool == kGemini) {
            // The temporary home differs from run to run, so it is cut off the front before
            // comparing.
            found.emplace_back(report.root.path.substr(home.string().size()), report.files);
        }
    }
    // The three files are the app session in its two forms and the web session; logs.json is not
    // among them. Nothing was written to ~/.qwen/tmp, so it holds none.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::size_t>>{
                         {"/.gemini/tmp", 3}, {"/.qwen/tmp", 0}, {"/.qwen/projects", 1}}));

    // Left out, the tool is not read at all.
    const auto without = scan(withoutTools(roots(), {kGemini}));
    const auto sources = usageSources(without);
    EXPECT_TRUE(std::none_of(sources.begin(), sources.end(),
                             [](const UsageSource& source) { return source.tool == kGemini; }));
    // No earlier state was passed, so nothing could have been reused. This test wrote logs for no
    // other tool, so a read of any kind would have been one of these chats.
    EXPECT_EQ(files.reads, 0);
}

} // namespace
} // namespace zelk::core
