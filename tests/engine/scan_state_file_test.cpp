#include "store_test_support.hpp"
#include "zelk/engine/scan_state_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace zelk::engine {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

core::ScanState sampleState() {
    core::ScanRecord claude;
    claude.tool = core::ToolId::Claude;
    claude.size = 1234;
    claude.mtimeMs = 1765000000123;
    claude.project = "/Users/a/proj";
    core::UsageTotals totals;
    totals.inputTokens = 100;
    totals.costUSD = 0.1 + 0.2; // a double that must come back exactly
    claude.days = {{"2025-12-01", {{"claude-sonnet-4-5", totals}}}};
    claude.keys = std::vector<core::RequestKey>{core::RequestKey::of("msg_01:req_01"),
                                                core::RequestKey::of("msg_02:req_02")};
    core::ScanRecord codex;
    codex.tool = core::ToolId::Codex;
    codex.size = 7;
    return {{"/home/u/.claude/projects/p/a.jsonl", claude},
            {"/home/u/.codex/sessions/b.jsonl", codex}};
}

TEST(ScanStateFile, RoundTripsAndReplacesTheWholeFile) {
    TempDir dir;
    EXPECT_FALSE(readScanStateFile(dir.path()));
    const core::ScanState state = sampleState();
    ASSERT_TRUE(writeScanStateFile(dir.path(), state).ok());
    EXPECT_EQ(readScanStateFile(dir.path()), state);

    ASSERT_TRUE(writeScanStateFile(dir.path(), core::ScanState{}).ok());
    EXPECT_EQ(readScanStateFile(dir.path()), core::ScanState{});
    // Nothing but the file itself is left in the folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// Whatever room its last page leaves past the end (the parser reads a little beyond it).
TEST(ScanStateFile, ReadsAtEverySizeAroundAPage) {
    const core::ScanState state = sampleState();
    TempDir dir;
    ASSERT_TRUE(writeScanStateFile(dir.path(), state).ok());
    const std::string text = readFile(dir.path() / kScanStateFile).value_or("");
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    ASSERT_LT(text.size() + 200, page);
    for (const std::size_t size : {page - 200, page - 64, page - 63, page - 1, page, page + 1}) {
        writeFile(dir.path() / kScanStateFile, text + std::string(size - text.size(), ' '));
        EXPECT_EQ(readScanStateFile(dir.path()), state) << size;
    }
}

// A file that does not read is none at all: the logs are read afresh, nothing fails.
TEST(ScanStateFile, AFileThatDoesNotReadIsNone) {
    const char* texts[] = {
        "",
        "{\"version\":1,\"files\":{\"/a.jsonl\":",
        "[]",
        "{\"files\":{}}",
        "{\"version\":2,\"files\":{}}",
        "{\"version\":1,\"files\":[]}",
    };
    for (const char* text : texts) {
        TempDir dir;
        writeFile(dir.path() / kScanStateFile, text);
        EXPECT_FALSE(readScanStateFile(dir.path())) << text;
    }
}

// Its dates are local dates of the zone it was written in: under another zone only the
// usage of logs that are gone is taken (it cannot be read again), the rest is read afresh.
TEST(ScanStateFile, AStateOfAnotherZoneKeepsOnlyItsRetainedRecords) {
    core::ScanState state = sampleState();
    state.back().second.retainedSinceMs = 1765000000000;
    const core::ScanState retainedOnly = {state.back()};
    const struct {
        const char* written;
        const char* reading;
        bool sameZone;
    } cases[] = {
        {"TZ=UTC", "TZ=UTC", true},
        {"TZ=UTC", "TZ=America/Los_Angeles", false},
        {"TZ=UTC", "", false},
        {"", "TZ=UTC", false}, // written before zones were kept
        {"", "", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_TRUE(writeScanStateFile(dir.path(), state, c.written).ok());
        EXPECT_EQ(readScanStateFile(dir.path(), c.reading), c.sameZone ? state : retainedOnly)
            << c.written << " read as " << c.reading;
    }
    TempDir dir;
    writeFile(dir.path() / kScanStateFile, R"({"files":{},"version":1,"zone":7})");
    EXPECT_EQ(readScanStateFile(dir.path(), ""), core::ScanState{}); // a mistyped zone is none
}

// Keys are kept as hashes, 32 digits each in one text; a file that an older Zelk wrote with
// the keys as texts still reads, its keys hashed as the parser hashes them now, so nothing is
// counted twice after the update. A retained record keeps its mark.
TEST(ScanStateFile, KeysAsTextsOfAnOlderFileReadAsTheirHashes) {
    TempDir dir;
    writeFile(dir.path() / kScanStateFile,
              R"({"files":{"/h/.claude/projects/p/a.jsonl":{"days":{},)"
              R"("keys":["msg_01AB:req_02CD","hello"],"mtimeMs":5,"size":7,"tool":"claude"}},)"
              R"("version":1})");
    const auto old = readScanStateFile(dir.path());
    ASSERT_TRUE(old);
    ASSERT_EQ(old->size(), 1u);
    EXPECT_EQ(old->front().second.keys, (std::vector{core::RequestKey::of("msg_01AB:req_02CD"),
                                                     core::RequestKey::of("hello")}));

    core::ScanState state = *old;
    state.front().second.retainedSinceMs = 1765000000000;
    ASSERT_TRUE(writeScanStateFile(dir.path(), state).ok());
    EXPECT_EQ(readFile(dir.path() / kScanStateFile),
              R"({"files":{"/h/.claude/projects/p/a.jsonl":{"days":{},)"
              R"("keyHashes":"9a7e75d24c1adf5df777009ff7b37ed9cbd8a7b341bd9b025b1e906a48ae1d19",)"
              R"("mtimeMs":5,"retainedSinceMs":1765000000000,"size":7,"tool":"claude"}},)"
              R"("version":1})");
    EXPECT_EQ(readScanStateFile(dir.path()), state);
    // The cache form of an older "cache.json" reads the same way.
    EXPECT_EQ(core::scanStateFromJson(core::toJson(state)), state);
}

TEST(ScanStateFile, TheStateOfAnOlderCacheReadsAsItWasKept) {
    const core::ScanState state = sampleState();
    const struct {
        const char* what;
        std::optional<std::string> cache;
        std::optional<core::ScanState> expected;
    } cases[] = {
        {"no cache", std::nullopt, std::nullopt},
        {"a cache without a scan state", R"({"data": null})", std::nullopt},
        {"a null scan state", R"({"scanState": null})", std::nullopt},
        {"an older cache", core::writeStoreJson({{"scanState", core::toJson(state)}}), state},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (c.cache) {
            writeFile(dir.path() / "cache.json", *c.cache);
        }
        EXPECT_EQ(readScanStateOfOldCache(dir.path()), c.expected) << c.what;
        if (c.cache) {
            EXPECT_EQ(readFile(dir.path() / "cache.json"), *c.cache) << c.what; // only read
        }
    }
}

} // namespace
} // namespace zelk::engine
