/*
 * Runs the log scanner on real files in a temporary home and checks what each file's record holds,
 * when a file is read again and which file counts a response that several logs repeat. Accesses
 * pass through a ScopedFileAccess to FixtureFiles, which notes them, fails some on request and
 * hands the others to the real file system. A typical test writes logs, scans, changes the tree
 * and scans again from the earlier state. Broader cases hold the scanner against a
 * one-file-at-a-time reference. The rest covers usage sources, UTF-16 path order and the stored
 * forms of a state.
 */
#include "../../bench/corpus.hpp"
#include "../support/reference_scan.hpp"
#include "../support/request_keys.hpp"
#include "../support/temp_dir.hpp"
#include "zelk/core/file_scope.hpp"
#include "zelk/core/log_parse.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/facilities/parallel_for.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace zelk::core {
namespace {

namespace fs = std::filesystem;

using zelk::testing::TempDir;

// The real file system under a fixture home; counts reads, fails chosen paths, and records
// every path the scope let through.
class FixtureFiles : public FileAccess {
public:
    explicit FixtureFiles(std::string home) : home_(std::move(home)) {}

    // Atomic because the threaded scans read files from several threads at once.
    // ScannerTest::scan() sets it back to 0, so after that call it holds the reads of that one
    // scan.
    std::atomic<int> reads{0};
    // These sets have no lock although scan jobs may look into them in parallel, so tests change
    // them between scans only. An entry has to be the exact path string the scanner uses.
    std::set<std::string> failStatus, failRead;

    // Returns a copy made under the lock. The list grows over the whole test and is not emptied
    // between scans.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Gives the temporary folder as the home, which keeps a scan away from the logs of whoever
    // runs the tests.
    Result<std::string> homeDir() override { return home_; }
    Result<std::string> join(const std::vector<std::string_view>& parts) override {
        return posix_.join(parts);
    }
    Result<std::vector<DirEntry>> listDir(const std::string& path) override {
        note(path);
        return posix_.listDir(path);
    }
    Result<FileStatus> status(const std::string& path) override {
        note(path);
        if (failStatus.contains(path)) {
            return Error{"status failure injected for " + path};
        }
        return posix_.status(path);
    }
    Result<std::string> readText(const std::string& path) override {
        note(path);
        // Counted before the injected failure is looked up, so a read that fails counts as a read
        // too.
        ++reads;
        if (failRead.contains(path)) {
            return Error{"read failure injected for " + path};
        }
        return posix_.readText(path);
    }
    Result<std::string> realPath(const std::string& path) override {
        note(path);
        return posix_.realPath(path);
    }
    // The real walk with folder handles; what it may touch passes through `admit` first.
    Result<void> findFiles(const std::string& root, std::string_view suffix, const Admit& admit,
                           std::vector<FoundFile>& out) override {
        note(root);
        // The caller's rule is asked first and a path it refuses is not noted. That way seen()
        // lists what the walk was allowed to touch, not what it merely came across. An empty
        // `admit` lets everything through.
        const Admit noting = [&](const std::string& path) {
            if (admit && !admit(path)) {
                return false;
            }
            note(path);
            return true;
        };
        // `out` may already hold the files of an earlier root, so only the entries this walk adds
        // are looked at below.
        const std::size_t before = out.size();
        auto walked = posix_.findFiles(root, suffix, noting, out);
        for (std::size_t i = before; i < out.size(); ++i) {
            if (failStatus.contains(out[i].path)) {
                // The walk delivers a status along with each file, so failing status() alone would
                // not reach the scanner. An entry without a status is how a walk reports that it
                // could not be had.
                out[i].status.reset();
            }
        }
        return walked;
    }

private:
    void note(const std::string& path) {
        std::lock_guard lock(mutex_);
        seen_.push_back(path);
    }

    facilities::PosixFileAccess posix_;
    std::string home_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

std::string claudeLine(const std::string& messageId, const std::string& requestId, int output,
                       const char* timestamp = "2025-03-07T10:00:00.000Z",
                       const char* model = "claude-sonnet-4-5-20250929") {
    // An empty id leaves its member out altogether instead of writing an empty string. This is how
    // the tests make records without a key, since a key is built from both ids, as in
    // "msg_1:req_1".
    std::string ids = messageId.empty() ? "" : "\"id\":\"" + messageId + "\",";
    std::string request = requestId.empty() ? "" : "\"requestId\":\"" + requestId + "\",";
    return "{\"type\":\"assistant\",\"cwd\":\"/Users/a/proj\"," + request + "\"timestamp\":\"" +
           timestamp + "\",\"message\":{" + ids + "\"model\":\"" + model +
           "\",\"usage\":{\"input_tokens\":10,\"output_tokens\":" + std::to_string(output) +
           ",\"cache_creation_input_tokens\":100,\"cache_read_input_tokens\":1000}}}\n";
}

// The project, the model and the token counts stand on three separate lines. No line carries a
// message or request id, and a Codex record accordingly has no key list.
const std::string kCodexLog =
    "{\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/Users/a/codex\"}}\n"
    "{\"type\":\"turn_context\",\"payload\":{\"model\":\"gpt-5\"}}\n"
    "{\"type\":\"event_msg\",\"timestamp\":\"2025-03-07T10:00:00Z\",\"payload\":{\"type\":"
    "\"token_count\",\"info\":{\"total_token_usage\":{\"input_tokens\":1000,"
    "\"cached_input_tokens\":200,\"output_tokens\":100}}}}\n";

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the whole content is
    // in the file before a scan asks for its size. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << content;
}

void appendFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::app) << content;
}

void setMtime(const fs::path& path, std::int64_t seconds, long nanoseconds) {
    // UTIME_OMIT leaves the access time alone. The nanoseconds are passed separately so that tests
    // can move the time by less than a millisecond, which is the precision a record keeps.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The pointer leads into `state`, so the state has to outlive it. Null means that the scan kept no
// record for the path.
const ScanRecord* find(const ScanState& state, const fs::path& path) {
    for (const auto& [name, record] : state) {
        if (name == path.string()) {
            return &record;
        }
    }
    return nullptr;
}

std::vector<RequestKey> keysOf(const ScanState& state, const fs::path& path) {
    const ScanRecord* record = find(state, path);
    // A missing record, a record without a key list and an empty list all come back as an empty
    // vector. Tests that must tell them apart look at the record itself.
    return record && record->keys ? *record->keys : std::vector<RequestKey>{};
}

// Adds up every day and model of the record. The tests pick output counts whose sum shows which
// lines were counted, such as 51 for 50 and 1.
double outputTokens(const ScanRecord& record) {
    double sum = 0;
    for (const auto& [date, models] : record.days) {
        for (const auto& [model, totals] : models) {
            sum += totals.outputTokens;
        }
    }
    return sum;
}

void expectSameResult(const ScanResult& actual, const ScanResult& expected, const char* what) {
    // The size is asserted, which leaves the function on a mismatch and keeps the indexing below
    // in range. The order of the records is compared as well. The `changed` flag is not, so a
    // rescan can be held against a first scan.
    ASSERT_EQ(actual.state.size(), expected.state.size()) << what;
    for (std::size_t i = 0; i < expected.state.size(); ++i) {
        EXPECT_EQ(actual.state[i].first, expected.state[i].first) << what;
        EXPECT_TRUE(actual.state[i].second == expected.state[i].second)
            << what << ": " << expected.state[i].first;
    }
    const auto actualSources = usageSources(actual), expectedSources = usageSources(expected);
    ASSERT_EQ(actualSources.size(), expectedSources.size()) << what;
    for (std::size_t i = 0; i < expectedSources.size(); ++i) {
        EXPECT_EQ(actualSources[i].tool, expectedSources[i].tool) << what;
        EXPECT_EQ(actualSources[i].project, expectedSources[i].project) << what;
        EXPECT_EQ(actualSources[i].days, expectedSources[i].days) << what;
    }
}

class ScannerTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, and each needs the one before: `home`
    // comes from `dir`, `inner` from `home`, and `files` wraps `inner`. Reordering the
    // declarations would use a member before it exists.
    ScannerTest()
        : home(dir.path()), claude(home / ".claude" / "projects"),
          codex(home / ".codex" / "sessions"), inner(home.string()),
          files(inner, logFileScopes(home.string())) {}

    ScanResult scan(const ScanState& previous = {}) {
        inner.reads = 0;
        // Takes the previous state by const reference, so a test can start several scans from the
        // same state. A failed scan fails the test and yields an empty result.
        auto result = scanLogs(files, previous);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        return result.ok() ? std::move(result).value() : ScanResult{};
    }

    TempDir dir;
    fs::path home, claude, codex;
    FixtureFiles inner;
    ScopedFileAccess files;
};

TEST_F(ScannerTest, NoLogFoldersYieldNothing) {
    // The home exists but neither log folder does. That is a normal state and no error, since
    // scan() also expects the result to be ok.
    const auto result = scan();
    EXPECT_TRUE(result.state.empty());
    EXPECT_TRUE(usageSources(result).empty());
}

TEST_F(ScannerTest, RecordsHoldStatusProjectDaysAndKeys) {
    // One response written twice, a line that is not valid JSON, and a second response. The record
    // must list the first key once and still reach the response after the broken line.
    const std::string claudeText = claudeLine("msg_1", "req_1", 1) +
                                   claudeLine("msg_1", "req_1", 598) + "{broken\n" +
                                   claudeLine("msg_2", "req_2", 7);
    writeFile(claude / "p" / "s.jsonl", claudeText);
    writeFile(codex / "2025" / "03" / "07" / "r.jsonl", kCodexLog);
    // 123999999 nanoseconds are 123.999999 ms. The record must hold 123, because the time is cut
    // down to whole milliseconds and not rounded.
    setMtime(claude / "p" / "s.jsonl", 1741341600, 123999999);

    const auto result = scan();
    ASSERT_EQ(result.state.size(), 2u);
    EXPECT_EQ(result.state[0].first, (claude / "p" / "s.jsonl").string());
    EXPECT_EQ(result.state[1].first, (codex / "2025" / "03" / "07" / "r.jsonl").string());

    // Starts empty, so the parser sees no response as counted elsewhere. Taking the expected days
    // from the parser keeps this test about what the scanner does with the events, not about
    // parsing.
    RequestKeySet keys;
    const auto parsed = parseClaudeLog(claudeText, keys);
    const ScanRecord& first = result.state[0].second;
    EXPECT_EQ(first.tool, ToolId::Claude);
    EXPECT_EQ(first.size, claudeText.size());
    EXPECT_EQ(first.mtimeMs, 1741341600123);
    EXPECT_EQ(first.project, std::optional<std::string>("/Users/a/proj"));
    EXPECT_EQ(first.days, bucketByDay(parsed.events));
    EXPECT_EQ(first.keys, zelk::testing::hashedKeys({"msg_1:req_1", "msg_2:req_2"}));

    const ScanRecord& second = result.state[1].second;
    EXPECT_EQ(second.tool, ToolId::Codex);
    EXPECT_EQ(second.project, std::optional<std::string>("/Users/a/codex"));
    EXPECT_EQ(second.days, bucketByDay(parseCodexLog(kCodexLog).events));
    // No list at all, which is different from the empty list a Claude log gets when other files
    // own all its responses.
    EXPECT_FALSE(second.keys.has_value());

    const auto sources = usageSources(result);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[1].tool, ToolId::Codex);
    EXPECT_EQ(sources[0].days, first.days);
}

TEST_F(ScannerTest, UnchangedTreeReadsNoFile) {
    writeFile(claude / "p" / "a.jsonl", claudeLine("m1", "r1", 5));
    writeFile(claude / "p" / "b.jsonl", claudeLine("m1", "r1", 5) + claudeLine("m2", "r2", 6));
    writeFile(codex / "x.jsonl", kCodexLog);
    const auto first = scan();
    // All three files are new, and each is read exactly once.
    ASSERT_EQ(inner.reads, 3);

    const auto again = scan(first.state);
    EXPECT_EQ(inner.reads, 0);
    expectSameResult(again, first, "copying overload");

    // The moving overload consumes its argument, so it gets a copy; `first` is still needed for
    // the comparisons below.
    ScanState owned = first.state;
    auto moved = scanLogs(files, std::move(owned));
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(inner.reads, 0);
    expectSameResult(*moved, first, "moving overload");

    // Records in another order than the scan's, or one of them missing: every other file
    // still finds its own record.
    const auto reversed = scan(ScanState(first.state.rbegin(), first.state.rend()));
    EXPECT_EQ(inner.reads, 0);
    expectSameResult(reversed, first, "records in reverse order");
    ScanState without = first.state;
    without.erase(without.begin() + 1); // b.jsonl
    // Only b.jsonl has lost its record and is read. The response m1:r1 is still taken through
    // a.jsonl's cached record, so b.jsonl again gets m2:r2 alone and the result equals the first
    // scan.
    const auto missing = scan(without);
    EXPECT_EQ(inner.reads, 1);
    expectSameResult(missing, first, "one record missing");
}

TEST_F(ScannerTest, ChangedFilesAreParsedWholeAgain) {
    const fs::path log = claude / "p" / "a.jsonl";
    writeFile(log, claudeLine("m1", "r1", 5));
    setMtime(log, 1741341600, 0);
    const auto first = scan();

    // Appending changes the size: the whole file is read, its own keys counted again.
    appendFile(log, claudeLine("m2", "r2", 6));
    // Puts the old time back, so the size is the only sign of the change.
    setMtime(log, 1741341600, 0);
    const auto appended = scan(first.state);
    EXPECT_EQ(inner.reads, 1);
    EXPECT_EQ(keysOf(appended.state, log), zelk::testing::hashedKeys({"m1:r1", "m2:r2"}));
    EXPECT_EQ(outputTokens(*find(appended.state, log)), 11);

    // Same size, new time: parsed again. Same size, same millisecond: taken as unchanged.
    const std::string rewritten = claudeLine("m1", "r1", 7) + claudeLine("m2", "r2", 6);
    // Going from 5 to 7 keeps the number of digits. This assertion makes sure that the two scans
    // below depend on the time alone.
    ASSERT_EQ(rewritten.size(), fs::file_size(log));
    writeFile(log, rewritten);
    setMtime(log, 1741341600, 999999); // still millisecond 0
    const auto sameMillisecond = scan(appended.state);
    EXPECT_EQ(inner.reads, 0);
    EXPECT_EQ(outputTokens(*find(sameMillisecond.state, log)), 11);

    // 1000000 nanoseconds are one full millisecond, the smallest step that a record can show. The
    // file is now read again and gives 7 + 6 = 13 instead of the cached 11.
    setMtime(log, 1741341600, 1000000);
    const auto newTime = scan(appended.state);
    EXPECT_EQ(inner.reads, 1);
    EXPECT_EQ(outputTokens(*find(newTime.state, log)), 13);
    EXPECT_EQ(find(newTime.state, log)->mtimeMs, 1741341600001);

    fs::remove(log);
    // Without a file there is no record: this scan does not keep the usage of a deleted log.
    EXPECT_TRUE(scan(newTime.state).state.empty());
}

TEST_F(ScannerTest, RepeatedResponseBelongsToOneFileAcrossScans) {
    const fs::path a = claude / "p" / "a.jsonl", b = claude / "p" / "b.jsonl";
    const std::string shared = claudeLine("msg_01AB", "req_02CD", 50);
    writeFile(a, shared);
    // a.jsonl comes first in path order and takes the shared response. b.jsonl contains it too but
    // counts only its own line, so its output is 1 and not 51.
    writeFile(b, shared + claudeLine("msg_2", "req_2", 1));
    setMtime(b, 1741341600, 0);

    const auto first = scan();
    EXPECT_EQ(keysOf(first.state, a), zelk::testing::hashedKeys({"msg_01AB:req_02CD"}));
    EXPECT_EQ(keysOf(first.state, b), zelk::testing::hashedKeys({"msg_2:req_2"}));
    EXPECT_EQ(outputTokens(*find(first.state, b)), 1);

    // The owner changes and still holds the response: it keeps it.
    appendFile(a, claudeLine("msg_3", "req_3", 2));
    setMtime(b, 1741341700, 0); // b changes in the same scan, after a
    const auto changed = scan(first.state);
    EXPECT_EQ(keysOf(changed.state, a),
              zelk::testing::hashedKeys({"msg_01AB:req_02CD", "msg_3:req_3"}));
    EXPECT_EQ(keysOf(changed.state, b), zelk::testing::hashedKeys({"msg_2:req_2"}));

    // The owner is deleted: its key stays taken for this scan, so b does not count it ...
    fs::remove(a);
    const auto deleted = scan(changed.state);
    ASSERT_EQ(deleted.state.size(), 1u);
    EXPECT_EQ(outputTokens(*find(deleted.state, b)), 1);
    // ... nor later while b is unchanged; once b changes, it does.
    const auto later = scan(deleted.state);
    EXPECT_EQ(outputTokens(*find(later.state, b)), 1);
    // A new time is enough to have b.jsonl read again. By now the state holds no record of
    // a.jsonl, so nobody claims the shared response and b.jsonl counts 50 + 1 = 51.
    setMtime(b, 1741341800, 0);
    const auto touched = scan(later.state);
    EXPECT_EQ(keysOf(touched.state, b),
              zelk::testing::hashedKeys({"msg_01AB:req_02CD", "msg_2:req_2"}));
    EXPECT_EQ(outputTokens(*find(touched.state, b)), 51);
}

TEST_F(ScannerTest, UnreadableOwnerKeepsItsKeysOnlyWhileItsStatusFails) {
    const fs::path a = claude / "p" / "a.jsonl", b = claude / "p" / "b.jsonl";
    writeFile(a, claudeLine("k", "1", 50));
    writeFile(b, claudeLine("k", "1", 50));
    const auto first = scan();
    ASSERT_EQ(keysOf(first.state, a), zelk::testing::hashedKeys({"k:1"}));

    // Status fails: a drops out, but its key stays in the set for this scan.
    inner.failStatus.insert(a.string());
    // b.jsonl must look changed, or its cached record would be taken over and the test would not
    // show whether the key is still taken.
    setMtime(b, 1741341600, 0);
    const auto noStatus = scan(first.state);
    EXPECT_EQ(find(noStatus.state, a), nullptr);
    EXPECT_EQ(outputTokens(*find(noStatus.state, b)), 0);
    inner.failStatus.clear();

    // Status readable but content not: a's keys leave the set before its read is tried.
    inner.failRead.insert(a.string());
    // Both files get a new time and the scan starts from `first` again. a.jsonl is due for a new
    // parse and gives up its keys, its read fails, and b.jsonl, parsed after it, finds the
    // response free and counts the 50.
    setMtime(a, 1741341700, 0);
    setMtime(b, 1741341700, 0);
    const auto noRead = scan(first.state);
    EXPECT_EQ(find(noRead.state, a), nullptr);
    EXPECT_EQ(keysOf(noRead.state, b), zelk::testing::hashedKeys({"k:1"}));
    EXPECT_EQ(outputTokens(*find(noRead.state, b)), 50);

    // Without a record, a is tried again from scratch on the next scan.
    inner.failRead.clear();
    const auto retried = scan(noRead.state);
    ASSERT_NE(find(retried.state, a), nullptr);
    // The one read is a.jsonl's. b.jsonl is unchanged and keeps the response it took over, so
    // ownership does not return to the file that comes first in path order.
    EXPECT_EQ(inner.reads, 1);
    EXPECT_TRUE(keysOf(retried.state, a).empty()); // b owns the response now
}

TEST_F(ScannerTest, ListingRulesAndScope) {
    // The suffix is compared with its case, so an upper-case ending is no log.
    writeFile(claude / "p" / "session.JSONL", claudeLine("u", "1", 1));
    // A folder whose own name ends in .jsonl is walked like any other folder and not taken for a
    // log.
    writeFile(claude / "p" / "old.jsonl" / "inner.jsonl", claudeLine("i", "1", 1));
    writeFile(claude / "p" / "notes.txt", "x");
    writeFile(home / "elsewhere" / "linked.jsonl", claudeLine("l", "1", 1));
    fs::create_directory_symlink(home / "elsewhere", claude / "dirlink");
    writeFile(claude / "q" / "target.jsonl", claudeLine("t", "1", 3));
    // A link to a log inside the scope is listed under the link's path, with the size and content
    // of its target. The next link leads out of the scope and must not appear.
    fs::create_symlink(claude / "q" / "target.jsonl", claude / "p" / "x.jsonl");
    fs::create_symlink(home / "elsewhere" / "linked.jsonl", claude / "p" / "out.jsonl");
    writeFile(claude / ".hidden" / "h.jsonl", claudeLine("h", "1", 1));
    writeFile(claude / "p" / ".dot.jsonl", claudeLine("d", "1", 1));

    const auto result = scan();
    std::vector<std::string> paths;
    for (const auto& [path, record] : result.state) {
        paths.push_back(path);
    }
    EXPECT_EQ(paths,
              (std::vector<std::string>{(claude / "p" / "old.jsonl" / "inner.jsonl").string(),
                                        (claude / "p" / "x.jsonl").string(),
                                        (claude / "q" / "target.jsonl").string()}));
    const ScanRecord* link = find(result.state, claude / "p" / "x.jsonl");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->size, fs::file_size(claude / "q" / "target.jsonl"));
    // "p/x.jsonl" comes before "q/target.jsonl", so the link is handled first and owns the
    // response. The same content reached by two paths is counted once.
    EXPECT_EQ(link->keys, zelk::testing::hashedKeys({"t:1"})); // the target's content
    // The list holds the paths that got past the scope to the real file system. A hidden name or
    // the folder outside must not even be touched, which the result alone could not show.
    for (const auto& path : inner.seen()) {
        EXPECT_EQ(path.find("/.hidden"), std::string::npos) << path;
        EXPECT_EQ(path.find("/.dot.jsonl"), std::string::npos) << path;
        EXPECT_EQ(path.find("/elsewhere/"), std::string::npos) << path;
    }
}

TEST_F(ScannerTest, MissingRootLeavesTheOtherScanned) {
    // First only the Codex folder exists, then only the Claude one, so each root is missing once
    // while the other holds a log.
    writeFile(codex / "2025" / "a.jsonl", kCodexLog);
    auto result = scan();
    ASSERT_EQ(result.state.size(), 1u);
    EXPECT_EQ(result.state[0].second.tool, ToolId::Codex);

    fs::remove_all(home / ".codex");
    writeFile(claude / "p" / "a.jsonl", claudeLine("m", "r", 1));
    result = scan();
    ASSERT_EQ(result.state.size(), 1u);
    EXPECT_EQ(result.state[0].second.tool, ToolId::Claude);
}

// The figures' sources: the state's records in order, those counted by others left out, then
// the others.
TEST(UsageSources, StateInOrderWithoutWhatOthersCountThenTheOthers) {
    const auto days = [](double cost) {
        return DayModelUsage{{"2025-12-06", {{"m", UsageTotals{.costUSD = cost}}}}};
    };
    ScanResult scan;
    for (const auto& [path, tool, cost] :
         {std::tuple{"/a", ToolId::Claude, 1.0}, std::tuple{"/b", ToolId::OpenCode, 2.0},
          std::tuple{"/c", ToolId::Codex, 4.0}}) {
        ScanRecord record;
        record.tool = tool;
        record.project = path;
        record.days = days(cost);
        scan.state.emplace_back(path, record);
    }
    scan.others.push_back({ToolId::OpenCode, "/db", days(8)});
    const auto costs = [](const std::vector<UsageSource>& sources) {
        // Reads the first model of the first day, so each source passed in must have at least one
        // day with one model. Every source here has exactly that.
        std::vector<std::pair<std::optional<std::string>, double>> out;
        for (const auto& source : sources) {
            out.emplace_back(source.project, source.days.begin()->second.begin()->second.costUSD);
        }
        return out;
    };
    using Costs = std::vector<std::pair<std::optional<std::string>, double>>;
    EXPECT_EQ(costs(usageSources(scan)), (Costs{{"/a", 1}, {"/b", 2}, {"/c", 4}, {"/db", 8}}));
    // Two flags for three records: a record past the end of the list is not counted by others, so
    // "/c" stays and only "/b" is left out.
    scan.countedByOthers = {false, true};
    EXPECT_EQ(costs(usageSources(scan)), (Costs{{"/a", 1}, {"/c", 4}, {"/db", 8}}));
    // The overload that gets only the state and the flags knows nothing of `others`, so "/db" is
    // missing here.
    EXPECT_EQ(costs(usageSources(scan.state, scan.countedByOthers)), (Costs{{"/a", 1}, {"/c", 4}}));
    EXPECT_EQ(usageSources(scan)[1].tool, ToolId::Codex);

    // Has to be worked out before the next line, because takeUsageSources empties the scan it is
    // given. Its sources must equal the ones usageSources would have copied.
    const auto expected = usageSources(scan);
    const auto taken = takeUsageSources(scan);
    EXPECT_EQ(costs(taken), costs(expected));
    EXPECT_EQ(taken[1].tool, ToolId::Codex);
    EXPECT_TRUE(scan.others.empty());
    EXPECT_TRUE(scan.state[0].second.days.empty());
}

TEST(CompareUtf16, OrdersByCodeUnits) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Byte order and UTF-16 order differ once a character needs a surrogate pair. U+1F600 becomes
    // D83D DE00, which is below E000, so it sorts before U+E000 although its UTF-8 bytes start
    // with F0 against EE.
    const Case cases[] = {
        {"a", "b", -1},
        {"ab", "abc", -1},
        {"abc", "abc", 0},
        {"Z", "a", -1},
        {"a", "\xC3\xA9", -1},                        // U+00E9 after ASCII
        {"\xEE\x80\x80", "\xF0\x9F\x98\x80", 1},      // U+E000 after U+1F600 (a surrogate pair)
        {"\xEF\xBF\xBD", "\xF0\x90\x80\x80", 1},      // U+FFFD after U+10000
        {"\xED\x9F\xBF", "\xF0\x90\x80\x80", -1},     // U+D7FF before any surrogate
        {"\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", -1}, // two pairs: code point order
        {"x/\xEE\x80\x80.jsonl", "x/\xF0\x9F\x98\x80.jsonl", 1},
    };
    for (const auto& c : cases) {
        const int order = compareUtf16(c.a, c.b);
        // Only the sign of the result is compared, so the function is free in the size of the
        // number. The swapped call below must give the opposite sign.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
        const int reverse = compareUtf16(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " vs " << c.a;
    }
}

TEST_F(ScannerTest, ProcessingOrderIsUtf16Order) {
    const fs::path privateUse = claude / "p" / "\xEE\x80\x80.jsonl";
    const fs::path emoji = claude / "p" / "\xF0\x9F\x98\x80.jsonl";
    writeFile(privateUse, claudeLine("same", "1", 9));
    writeFile(emoji, claudeLine("same", "1", 9));
    // The emoji's file comes first in UTF-16 order and so owns the response; by bytes it would be
    // the other file. The order of paths therefore decides which file gets the usage, not just how
    // the list looks.
    const auto result = scan();
    ASSERT_EQ(result.state.size(), 2u);
    EXPECT_EQ(result.state[0].first, emoji.string());
    EXPECT_EQ(keysOf(result.state, emoji), zelk::testing::hashedKeys({"same:1"}));
    EXPECT_TRUE(keysOf(result.state, privateUse).empty());
}

// Jobs in reverse order, one at a time: any dependence on the order of jobs shows.
void reversedFor(std::size_t count, const std::function<void(std::size_t)>& job) {
    // The test comes before the decrement, so a count of 0 runs nothing and a count of 3 runs jobs
    // 2, 1 and 0 without the unsigned index wrapping inside the loop.
    for (std::size_t i = count; i-- > 0;) {
        job(i);
    }
}

// Scans with threads, odd job orders and batch sizes, and expects exactly what the
// one-file-at-a-time reference gives.
ScanResult checkAgainstReference(FileAccess& files, const ScanState& previous, const char* what) {
    auto expected = testing::referenceScan(files, previous);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the function left by hand below.
    EXPECT_TRUE(expected.ok());
    if (!expected.ok()) {
        return {};
    }
    const auto threads = facilities::threadParallelFor(3);
    const ParallelFor reversed = reversedFor;
    // An empty ParallelFor runs the jobs in sequence. A limit of 40 << 10 is 40960 bytes, which
    // splits a larger corpus into many batches, and a limit of 1 byte puts each log into a batch
    // of its own.
    const std::pair<const char*, std::pair<ParallelFor, std::uint64_t>> variants[] = {
        {"sequential", {ParallelFor{}, kScanBatchBytes}},
        {"threads", {threads, kScanBatchBytes}},
        {"threads, small batches", {threads, 40 << 10}},
        {"reversed, one file per batch", {reversed, 1}},
    };
    for (const auto& [name, setup] : variants) {
        // Every variant starts from the same untouched `previous`, so a difference can only come
        // from the job order or the batch size.
        auto actual = scanLogs(files, previous, setup.first, setup.second);
        EXPECT_TRUE(actual.ok());
        if (actual.ok()) {
            expectSameResult(*actual, *expected, (std::string(what) + ", " + name).c_str());
        }
    }
    // Hands back the reference's result, so what callers check afterwards also pins down the
    // reference and not only its agreement with the scanner.
    return std::move(expected).value();
}

// A file counted after the owner of one of its responses, with records without a key
// around it: only that response (all its repeats) leaves the file; repeats of its own
// responses keep their largest counts.
TEST_F(ScannerTest, ResponseCountedEarlierLeavesOnlyItsOwnRecords) {
    const fs::path a = claude / "p" / "a.jsonl", b = claude / "p" / "b.jsonl";
    writeFile(a, claudeLine("msg_1", "req_1", 5));
    // b.jsonl is left with 7 from the line without ids, 9 as the larger count of msg_2, and 11
    // from msg_3, which has no request id and so no key. The 50 and 60 of msg_1 belong to a.jsonl.
    writeFile(b, claudeLine("", "", 7) + claudeLine("msg_1", "req_1", 50) +
                     claudeLine("msg_2", "req_2", 3) + claudeLine("msg_3", "", 11) +
                     claudeLine("msg_2", "req_2", 9) + claudeLine("msg_1", "req_1", 60));
    const auto result = checkAgainstReference(files, {}, "key-less records");
    EXPECT_EQ(keysOf(result.state, b), zelk::testing::hashedKeys({"msg_2:req_2"}));
    EXPECT_EQ(outputTokens(*find(result.state, a)), 5);
    EXPECT_EQ(outputTokens(*find(result.state, b)), 7 + 9 + 11);
}

TEST_F(ScannerTest, ParallelScanEqualsOneFileAtATime) {
    bench::CorpusOptions options;
    // A fixed seed gives the same corpus on each run, so a mismatch can be reproduced.
    options.seed = 7;
    options.claudeFiles = 60;
    options.codexFiles = 12;
    options.bytes = 3 << 20;
    options.payloadBytes = 300;
    options.malformedShare = 0.02;
    bench::writeCorpus(home, options);

    auto check = [&](const ScanState& previous, const char* what) {
        return checkAgainstReference(files, previous, what);
    };
    const ScanResult first = check({}, "first scan");
    std::size_t owning = 0;
    for (const auto& [path, record] : first.state) {
        owning += record.keys && !record.keys->empty();
    }
    // Guards the test itself: if hardly any file owned a response, the comparison would pass
    // without trying the ownership rules.
    ASSERT_GT(owning, 10u);

    // Change a third of the files, delete some, and scan from the previous state.
    std::size_t i = 0;
    for (const auto& [path, record] : first.state) {
        // In each run of nine files the first is deleted, the second and fifth grow, the eighth
        // only gets a new time and the other five stay. Deleted, changed and cached records thus
        // lie next to each other in the processing order.
        switch (i++ % 9) {
        case 0:
            fs::remove(path);
            break;
        case 1:
        case 4:
            // `i` has already moved on, so the first file to grow gets msg_new2 and the next
            // msg_new5; no two files share a new key. A Codex log can get such a line too, which
            // both scans then read alike.
            appendFile(path, claudeLine("msg_new" + std::to_string(i), "req", 4));
            break;
        case 7:
            setMtime(path, 1741341600 + static_cast<std::int64_t>(i), 0);
            break;
        default:
            break;
        }
    }
    check(first.state, "second scan");
}

TEST_F(ScannerTest, KeyHeldTwiceInACachedStateLeavesTheSetWithTheFirstRemoval) {
    const fs::path a = claude / "p" / "a.jsonl", b = claude / "p" / "b.jsonl",
                   c = claude / "p" / "c.jsonl";
    writeFile(a, claudeLine("ka", "1", 1));
    writeFile(b, claudeLine("kb", "1", 1));
    writeFile(c, claudeLine("kc", "1", 1));
    ScanState previous = scan().state;
    for (auto& [path, record] : previous) {
        if (path != c.string()) {
            // A scan gives a response to one file only, so this state has to be made by hand. The
            // list can be used without a check because all three logs are Claude's.
            record.keys->push_back(RequestKey::of("k:1")); // a and b both claim it
        }
    }
    // a changes and drops the response; c changes and holds it; b stays as it was.
    writeFile(a, claudeLine("ka", "1", 2));
    setMtime(a, 1741341600, 0); // same size: the new time marks the change
    appendFile(c, claudeLine("k", "1", 40));
    // When a.jsonl is parsed again its old keys leave the set, and k:1 with them, although the
    // unchanged b.jsonl still lists it. c.jsonl comes later, finds the key free and counts it.
    // Keeping a tally per key would give another result.
    const auto result = checkAgainstReference(files, previous, "twice-held key");
    EXPECT_EQ(keysOf(result.state, c), zelk::testing::hashedKeys({"kc:1", "k:1"}));
}

TEST(ScanStateJson, RoundTripsTheCacheForm) {
    ScanState state;
    ScanRecord claudeRecord{ToolId::Claude,
                            1234,
                            1741341600123,
                            "/Users/a/proj",
                            {{"2025-03-07", {{"claude-sonnet-4-5", {10, 20, 30, 40, 0.5, 1}}}}},
                            zelk::testing::hashedKeys({"m:r", "n:s"}),
                            std::nullopt};
    // The bare record: no project, no days and no key list. Absent members must stay out of the
    // JSON, not turn into null or an empty list.
    ScanRecord codexRecord{ToolId::Codex, 0, 0, std::nullopt, {}, std::nullopt, std::nullopt};
    state.emplace_back("/h/.codex/sessions/b.jsonl", codexRecord);
    state.emplace_back("/h/.claude/projects/a.jsonl", claudeRecord);

    const Json json = toJson(state);
    EXPECT_FALSE(json["/h/.codex/sessions/b.jsonl"].contains("project"));
    EXPECT_FALSE(json["/h/.codex/sessions/b.jsonl"].contains("keys"));
    EXPECT_EQ(json["/h/.claude/projects/a.jsonl"]["mtimeMs"], 1741341600123);

    // Goes through the written text and not just the JSON value, so number formatting and parsing
    // are part of the round trip.
    const ScanState back = scanStateFromJson(Json::parse(writeStoreJson(json)));
    ASSERT_EQ(back.size(), 2u);
    for (const auto& [path, record] : state) {
        // Records are matched by path, because the test asks for the same content and not for the
        // same order.
        auto it =
            std::find_if(back.begin(), back.end(), [&](const auto& e) { return e.first == path; });
        ASSERT_NE(it, back.end()) << path;
        EXPECT_TRUE(it->second == record) << path;
    }

    EXPECT_TRUE(scanStateFromJson(Json::array()).empty());
    // "/x" is no object and is dropped. "/y" stays with its mistyped parts replaced: the size
    // given as text becomes 0, the null project becomes none and the 4 among the keys is skipped.
    // The time 1.7e12 is a whole number and is read in full.
    const ScanState lenient = scanStateFromJson(Json::parse(
        R"({"/x": 5, "/y": {"tool": "claude", "size": "12", "mtimeMs": 1.7e12, "keys": ["a", 4], "project": null}})"));
    ASSERT_EQ(lenient.size(), 1u);
    EXPECT_EQ(lenient[0].first, "/y");
    EXPECT_EQ(lenient[0].second.tool, ToolId::Claude);
    EXPECT_EQ(lenient[0].second.size, 0u);
    EXPECT_EQ(lenient[0].second.mtimeMs, 1700000000000);
    EXPECT_EQ(lenient[0].second.keys, zelk::testing::hashedKeys({"a"}));
    EXPECT_FALSE(lenient[0].second.project.has_value());

    // A record that names no tool with logs cannot be counted: it goes, and its file is
    // read afresh by the next scan.
    for (const char* tool : {"", R"("tool": 3,)", R"("tool": "",)", R"("tool": "nosuchtool",)",
                             R"("tool": "cursor",)", R"("tool": "Codex",)"}) {
        // The first case has no tool member at all. "cursor" is refused although ToolId has a
        // Cursor, because it names no tool with logs, and "Codex" because the case of the letters
        // counts.
        const std::string text =
            std::string(R"({"/z": {)") + tool + R"( "size": 12, "mtimeMs": 1, "days": {}}})";
        EXPECT_TRUE(scanStateFromJson(Json::parse(text)).empty()) << text;
    }
}

// The file form read and written as text gives what the JSON form gives, in every case of the
// lenient reading; doubles come back exactly.
std::string padded(std::string_view text) {
    std::string out;
    // The room has to be reserved before the text goes in. The reader may look past the end of the
    // text, and a plain copy of the string could lose this spare capacity.
    out.reserve(text.size() + kScanStatePadding);
    out.assign(text);
    return out;
}

TEST(ScanStateDocument, ReadsAsTheJsonFormDoes) {
    ScanState state;
    // Values that a careless writer would damage: a path with quotes, a line break and a letter
    // outside ASCII, and 0.1 + 0.2, which is 0.30000000000000004 as a double and not 0.3.
    ScanRecord claudeRecord{
        ToolId::Claude,
        1234,
        1741341600123,
        "/Users/a/\"quoted\"\n\u00e9",
        {{"2025-03-07", {{"claude-sonnet-4-5", {10, 20, 30, 40, 0.1 + 0.2, 1}}}},
         {"2025-03-08", {{"gpt-5", {1e15, 0, 0, 0, 1e-7, 0}}}}},
        zelk::testing::hashedKeys({"m:r", "n:s"}),
        std::nullopt};
    state.emplace_back("/h/.claude/projects/a.jsonl", claudeRecord);
    state.emplace_back(
        "/h/.codex/sessions/b.jsonl",
        ScanRecord{ToolId::Codex, 0, -5, std::nullopt, {}, std::nullopt, std::nullopt});
    const std::string text = writeScanStateDocument(state, 3);
    EXPECT_EQ(readScanStateDocument(text, 3), state);
    // Compares with the JSON form as a value, so spacing does not matter. Without a time zone
    // passed in, the document has these two members and no more.
    EXPECT_EQ(Json::parse(text), (Json{{"files", toJson(state)}, {"version", 3}}));
    EXPECT_FALSE(readScanStateDocument(text, 4)); // another version: none
    // Written in two halves on a parallel loop, in either order, the text is the same.
    for (std::size_t records = 0; records <= state.size() + 1; ++records) {
        ScanState some(state.begin(), state.begin() + std::min(records, state.size()));
        if (records > state.size()) {
            some.emplace_back("/h/.claude/projects/c.jsonl", claudeRecord);
        }
        // reversedFor runs the later job first, so a writer that simply appended each half as it
        // was finished would swap them.
        EXPECT_EQ(writeScanStateDocument(some, 3, "Europe/Paris", reversedFor),
                  writeScanStateDocument(some, 3, "Europe/Paris"))
            << records << " records";
    }

    const char* files[] = {
        R"({"/x": 5, "/y": {"tool": "claude", "size": "12", "mtimeMs": 1.7e12, "keys": ["a", 4], "project": null}})",
        R"({"/z": {"size": 12, "mtimeMs": 1, "days": {}}})",
        R"({"/z": {"tool": "cursor", "size": 12}, "/w": {"tool": "codex", "size": -3, "mtimeMs": 1e30}})",
        R"({"/d": {"tool": "codex", "days": {"2025-01-01": {"m": {"costUSD": 0.5, "inputTokens": "7"}, "n": 3}, "x": []}}})",
        R"({})",
    };
    for (const char* filesText : files) {
        const std::string document = std::string(R"({"version": 1, "files": )") + filesText + "}";
        // The expected value comes from the JSON reader, so both readers must be lenient in the
        // same way, down to a negative size and a time of 1e30, which no 64-bit integer can hold.
        EXPECT_EQ(readScanStateDocument(document, 1), scanStateFromJson(Json::parse(filesText)))
            << filesText;
        EXPECT_EQ(readPaddedScanStateDocument(padded(document), 1),
                  readScanStateDocument(document, 1))
            << filesText;
    }
    for (const char* bad : {"", "[]", R"({"version": 1})", R"({"version": 1, "files": []})",
                            R"({"version": "1", "files": {}})", R"({"version": 1, "files": {)"}) {
        // A document that is cut off, has no object under "files" or gives its version as text
        // yields no state at all. That differs from an empty "files" object, which gives a state
        // without records.
        EXPECT_FALSE(readScanStateDocument(bad, 1)) << bad;
        EXPECT_FALSE(readPaddedScanStateDocument(padded(bad), 1)) << bad;
    }
    // Read in place as the whole document is: hashes with and without escapes, mistyped
    // members, members given twice, paths out of order.
    for (
        const char* filesText : {
            R"({"/k": {"tool": "claude", "keyHashes": "cbd8a7b341bd9b025b1e906a48ae1d19" , "size": 1}, "/e": {"tool": "claude", "keyHashes": "\u0063bd8a7b341bd9b025b1e906a48ae1d19"}})",
            R"({"/n": {"keyHashes": 12, "tool": "claude", "keys": "m:r", "retainedSinceMs": "5"}})",
            R"({"/t": {"tool": "claude", "keyHashes": "cbd8a7b341bd9b025b1e906a48ae1d19", "keyHashes": "e34bbc7bbc071b6c7a433ca9c49a9347", "retainedSinceMs": 7}})",
            R"({"/u": {"tool": "codex", "days": {"d": {"m": {"costUSD": 1}}, "d": {"m": {"costUSD": 2}, "n": {"inputTokens": 3}}}, "tool": "claude"}})",
        }) {
        const std::string document = std::string(R"({"version": 1, "files": )") + filesText + "}";
        const auto read = readScanStateDocument(document, 1);
        ASSERT_TRUE(read) << filesText;
        // Two readers that both dropped every record would agree as well, so the comparison below
        // needs at least one record to mean something.
        EXPECT_FALSE(read->empty()) << filesText;
        EXPECT_EQ(readPaddedScanStateDocument(padded(document), 1), read) << filesText;
    }
    // The members around "files" in any order, "zone" mistyped.
    for (
        const char* document :
        {R"({"zone": 5, "files": {"/a": {"tool": "codex", "size": 3}}, "version": 1, "x": [1, {"y": 2}]})",
         R"({"version": 1, "files": {"/a": {"tool": "codex", "size": 3}}})"}) {
        // The expected state is written out here and not taken from the other reader. Unknown
        // members are skipped, a "zone" that is no text does no harm, and the missing time becomes
        // 0.
        EXPECT_EQ(
            readPaddedScanStateDocument(padded(document), 1),
            (ScanState{
                {"/a",
                 ScanRecord{ToolId::Codex, 3, 0, std::nullopt, {}, std::nullopt, std::nullopt}}}))
            << document;
    }
    // Read in place, or copied first when the buffer holds too little past the end.
    EXPECT_EQ(readPaddedScanStateDocument(padded(text), 3), state);
    EXPECT_EQ(readPaddedScanStateDocument(std::string(text), 3), state);
}

} // namespace
} // namespace zelk::core
