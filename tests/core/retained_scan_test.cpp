// Usage of log files that are gone: kept in place of the file, replaced when the file comes
// back, never counted twice; and let go exactly as before when the user says so.

#include "../support/temp_dir.hpp"
#include "zelk/core/file_scope.hpp"
#include "zelk/core/log_roots.hpp"
#include "zelk/core/rollups.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace zelk::core {
namespace {

namespace fs = std::filesystem;
using zelk::testing::TempDir;

std::string claudeLine(const std::string& messageId, const std::string& requestId, int output,
                       const char* timestamp) {
    return "{\"type\":\"assistant\",\"cwd\":\"/Users/a/proj\",\"requestId\":\"" + requestId +
           "\",\"timestamp\":\"" + timestamp + "\",\"message\":{\"id\":\"" + messageId +
           "\",\"model\":\"claude-sonnet-4-5-20250929\",\"usage\":{\"input_tokens\":10,"
           "\"output_tokens\":" +
           std::to_string(output) +
           ",\"cache_creation_input_tokens\":0,\"cache_read_input_tokens\":0}}}\n";
}

std::string codexLog(int output, const char* timestamp) {
    return "{\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/Users/a/codex\"}}\n"
           "{\"type\":\"turn_context\",\"payload\":{\"model\":\"gpt-5\"}}\n"
           "{\"type\":\"event_msg\",\"timestamp\":\"" +
           std::string(timestamp) +
           "\",\"payload\":{\"type\":\"token_count\",\"info\":{\"total_token_usage\":{"
           "\"input_tokens\":1000,\"cached_input_tokens\":0,\"output_tokens\":" +
           std::to_string(output) + "}}}}\n";
}

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void moveFile(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::rename(from, to);
}

// Output tokens per tool and per day, and how many records are retained: the figures
// worked out by hand below.
struct Figures {
    double claude = 0, codex = 0;
    std::map<std::string, double> byDate;
    std::size_t retained = 0;
    bool operator==(const Figures&) const = default;
};

void PrintTo(const Figures& f, std::ostream* out) {
    *out << "claude " << f.claude << ", codex " << f.codex << ", retained " << f.retained << ",";
    for (const auto& [date, output] : f.byDate) {
        *out << " " << date << ": " << output;
    }
}

Figures figuresOf(const ScanResult& result) {
    Figures figures;
    for (const DailyRollup& day : buildDailyRollups(usageSources(result))) {
        for (const auto& [tool, sum] : day.byTool) {
            (tool == ToolId::Claude ? figures.claude : figures.codex) += sum.outputTokens;
            figures.byDate[day.date] += sum.outputTokens;
        }
    }
    for (const auto& [path, record] : result.state) {
        figures.retained += record.retained() ? 1 : 0;
    }
    return figures;
}

// The folders every root names, there before the scan's file access is made.
fs::path makeHome(const fs::path& home) {
    for (const char* below :
         {".claude/projects/p", ".codex/sessions", ".codex/archived_sessions"}) {
        fs::create_directories(home / below);
    }
    return home;
}

class RetainedScan : public ::testing::Test {
protected:
    RetainedScan()
        : home(makeHome(dir.path() / "home")), claude(home / ".claude" / "projects" / "p"),
          sessions(home / ".codex" / "sessions"), archived(home / ".codex" / "archived_sessions"),
          roots(discoverLogRoots({home.string(), {}, {}})),
          files(ScopedFileAccess::forLogRoots(posix, roots)) {}

    // One pass on the state of the previous one.
    ScanResult scan(bool keep, std::int64_t nowMs = 1'760'000'000'000) {
        auto result = scanWithRetention(*files, roots, std::move(state), {}, {keep, nowMs});
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        if (!result.ok()) {
            return {};
        }
        state = result->state;
        return std::move(result).value();
    }

    const ScanRecord* record(const fs::path& path) const {
        for (const auto& [name, found] : state) {
            if (name == path.string()) {
                return &found;
            }
        }
        return nullptr;
    }

    TempDir dir;
    fs::path home, claude, sessions, archived;
    std::vector<LogRoot> roots;
    facilities::PosixFileAccess posix;
    std::unique_ptr<FileAccess> files;
    ScanState state;
};

const std::string kSession = "rollout-2025-03-07T10-00-00-0199a1b2-c3d4.jsonl";

// a.jsonl: a:1 (100 on the 7th), a:2 (200 on the 8th); b.jsonl: b:1 (40 on the 8th); one
// Codex session: 100 on the 7th. Claude 340, Codex 100; the 7th 200, the 8th 240.
TEST_F(RetainedScan, DeletedArchivedAndRestoredLogsChangeNoFigure) {
    const fs::path a = claude / "a.jsonl", b = claude / "b.jsonl", c = claude / "c.jsonl";
    const std::string aText = claudeLine("a", "1", 100, "2025-03-07T10:00:00Z") +
                              claudeLine("a", "2", 200, "2025-03-08T10:00:00Z");
    writeFile(a, aText);
    writeFile(b, claudeLine("b", "1", 40, "2025-03-08T11:00:00Z"));
    const fs::path live = sessions / "2025" / "03" / "07" / kSession;
    writeFile(live, codexLog(100, "2025-03-07T12:00:00Z"));
    const Figures all{340, 100, {{"2025-03-07", 200}, {"2025-03-08", 240}}, 0};
    EXPECT_EQ(figuresOf(scan(true)), all);

    fs::remove(a);
    auto result = scan(true, 1'760'000'000'000);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(figuresOf(result), (Figures{340, 100, all.byDate, 1}));
    ASSERT_TRUE(record(a));
    EXPECT_EQ(record(a)->retainedSinceMs, 1'760'000'000'000);
    // Kept in its place of the processing order: a before b.
    EXPECT_EQ(state.front().first, a.string());

    // A pass that finds nothing new changes nothing, the time of the keeping included.
    result = scan(true, 1'760'000'060'000);
    EXPECT_FALSE(result.changed);
    EXPECT_EQ(record(a)->retainedSinceMs, 1'760'000'000'000);

    // Archived: found by its name below the other root; then deleted from there too.
    moveFile(live, archived / kSession);
    EXPECT_EQ(figuresOf(scan(true)), (Figures{340, 100, all.byDate, 1}));
    fs::remove(archived / kSession);
    EXPECT_EQ(figuresOf(scan(true)), (Figures{340, 100, all.byDate, 2}));

    // Unarchived into another day's folder: the same session by its name, read again in
    // place of what was kept.
    const fs::path back = sessions / "2025" / "03" / "09" / kSession;
    writeFile(back, codexLog(100, "2025-03-07T12:00:00Z"));
    result = scan(true);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(figuresOf(result), (Figures{340, 100, all.byDate, 1}));
    EXPECT_FALSE(record(back)->retained());

    // A request of the deleted a.jsonl copied into a live log counts once: c.jsonl adds
    // only its own 7 on the 9th.
    writeFile(c, claudeLine("a", "1", 100, "2025-03-07T10:00:00Z") +
                     claudeLine("c", "1", 7, "2025-03-09T10:00:00Z"));
    EXPECT_EQ(
        figuresOf(scan(true)),
        (Figures{347, 100, {{"2025-03-07", 200}, {"2025-03-08", 240}, {"2025-03-09", 7}}, 1}));

    // a.jsonl comes back at its path: read again, its requests its own again, nothing kept.
    writeFile(a, aText);
    result = scan(true);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(
        figuresOf(result),
        (Figures{347, 100, {{"2025-03-07", 200}, {"2025-03-08", 240}, {"2025-03-09", 7}}, 0}));
    EXPECT_EQ(record(a)->keys, (std::vector{RequestKey::of("a:1"), RequestKey::of("a:2")}));

    // A log that shrinks is a change, not a deletion: b.jsonl loses its 40.
    writeFile(b, "\n");
    EXPECT_EQ(
        figuresOf(scan(true)),
        (Figures{307, 100, {{"2025-03-07", 200}, {"2025-03-08", 200}, {"2025-03-09", 7}}, 0}));

    // Moved out of every root: kept like a deletion.
    moveFile(a, dir.path() / "elsewhere" / "a.jsonl");
    EXPECT_EQ(
        figuresOf(scan(true)),
        (Figures{307, 100, {{"2025-03-07", 200}, {"2025-03-08", 200}, {"2025-03-09", 7}}, 1}));
}

// With the setting off a vanished file's records go, as they always did, and so does what
// was kept before; "Forget" drops what was kept, and a live log then counts the requests
// the kept one had counted.
TEST_F(RetainedScan, OffLetsGoAndForgetDropsWhatWasKept) {
    const fs::path a = claude / "a.jsonl", c = claude / "c.jsonl";
    writeFile(a, claudeLine("a", "1", 100, "2025-03-07T10:00:00Z"));
    writeFile(sessions / kSession, codexLog(50, "2025-03-08T12:00:00Z"));
    scan(true);
    fs::remove(a);
    fs::remove(sessions / kSession);
    writeFile(c, claudeLine("a", "1", 100, "2025-03-07T10:00:00Z") +
                     claudeLine("c", "1", 5, "2025-03-07T11:00:00Z"));
    const ScanState before = state;
    EXPECT_EQ(figuresOf(scan(true)),
              (Figures{105, 50, {{"2025-03-07", 105}, {"2025-03-08", 50}}, 2}));
    EXPECT_EQ(summarizeRetained(state).files, 2u);

    // Off, from the same previous state: exactly the scan without keeping.
    state = before;
    auto plain = scanLogs(*files, roots, before);
    ASSERT_TRUE(plain.ok());
    const ScanResult off = scan(false);
    EXPECT_EQ(off.state, plain->state);
    EXPECT_EQ(off.changed, plain->changed);

    // Off after keeping: what was kept goes; c.jsonl is read again and counts a:1 itself.
    state = before;
    scan(true);
    auto result = scan(false);
    EXPECT_TRUE(result.changed);
    EXPECT_EQ(figuresOf(result), (Figures{105, 0, {{"2025-03-07", 105}}, 0}));

    // Forget: the same, by the user's hand, while keeping stays on.
    state = before;
    scan(true);
    EXPECT_TRUE(forgetRetained(state));
    EXPECT_FALSE(forgetRetained(state));
    result = scan(true);
    EXPECT_EQ(figuresOf(result), (Figures{105, 0, {{"2025-03-07", 105}}, 0}));
    EXPECT_EQ(record(c)->keys, (std::vector{RequestKey::of("a:1"), RequestKey::of("c:1")}));
}

TEST(RetainedSummary, CountsCostAndTheEarliestKeeping) {
    const auto kept = [](std::int64_t since, double cost) {
        ScanRecord record{};
        record.tool = ToolId::Claude;
        record.days = {{"2025-03-07", {{"m", {0, 0, 0, 0, cost, 0}}}},
                       {"2025-03-08", {{"m", {0, 0, 0, 0, 0.5, 0}}, {"n", {0, 0, 0, 0, 1, 0}}}}};
        record.retainedSinceMs = since;
        return record;
    };
    ScanRecord live{};
    live.tool = ToolId::Codex;
    live.days = {{"2025-03-07", {{"m", {0, 0, 0, 0, 100, 0}}}}};
    const ScanState state{{"/a", kept(2000, 0.25)}, {"/b", live}, {"/c", kept(1000, 2)}};
    // 0.25 + 0.5 + 1 and 2 + 0.5 + 1; the live 100 is not kept.
    EXPECT_EQ(summarizeRetained(state), (RetainedSummary{2, 5.25, 1000}));
    EXPECT_EQ(summarizeRetained({{"/b", live}}), RetainedSummary{});
}

} // namespace
} // namespace zelk::core
