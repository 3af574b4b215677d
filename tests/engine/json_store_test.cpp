/*
 * Drives the store registry and its JSON files in temporary folders, from the first delayed write
 * to the final save when the registry is destroyed. Most tests share a fixture whose makeRegistry
 * wires a registry to a timer advanced by hand and to two lists, so a test can move time forward
 * and then compare the disk with the notifications and log lines gathered so far. Because
 * destroying a registry also writes its stores, the point at which a test resets it matters. The
 * remaining tests cover leftover temporary files, the real timer with threads, and the default
 * data folder.
 */
#include "store_test_support.hpp"
#include "zelk/engine/json_store.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace zelk::engine {
namespace {

using namespace std::chrono_literals;
using testing::ManualSaveTimer;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

namespace fs = std::filesystem;

// The registry's callbacks capture the fixture and append to its lists. Tests keep the registry in
// a local variable, which is destroyed before the fixture, so lines logged by the final save still
// have a list to go to.
class JsonStoreTest : public ::testing::Test {
protected:
    // Each call puts a new timer in the fixture, so advancing it drives the registry made last.
    // The two lists are not cleared here; a test that makes several registries clears what it
    // wants to compare afresh.
    std::unique_ptr<StoreRegistry> makeRegistry(fs::path dir) {
        timer = std::make_shared<ManualSaveTimer>();
        return std::make_unique<StoreRegistry>(
            std::move(dir), [this](const StoreChange& change) { changes.push_back(change); }, timer,
            kStoreSaveDelay, [this](const std::string& line) { logged.push_back(line); });
    }

    // The order of directory_iterator is unspecified, so the names are sorted to make them
    // comparable with a fixed list.
    std::vector<std::string> folderEntries(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay above dataDir, whose initializer reads it: members are initialized in the order of
    // their declaration.
    TempDir temp;
    // Neither this folder nor its parent exists at first; a test either writes a file there
    // beforehand or leaves the creation to the first save.
    fs::path dataDir = temp.path() / "share" / "dev.vantor.zelk";
    std::shared_ptr<ManualSaveTimer> timer;
    std::vector<StoreChange> changes;
    std::vector<std::string> logged;
};

TEST_F(JsonStoreTest, FirstStartCreatesTheFolderAndFile100MsAfterTheChange) {
    auto registry = makeRegistry(dataDir);
    auto settings = registry->open("settings.json", true);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->path(), (dataDir / "settings.json").string());
    EXPECT_FALSE(settings->get("theme"));
    // Opening a store and reading a missing key leave the disk untouched; the folder comes only
    // with the first save.
    EXPECT_FALSE(fs::exists(dataDir));

    settings->set("theme", "dark");
    // Stopping at 99 ms and then adding 1 ms pins the delay from both sides: not earlier than 100
    // ms, and not later.
    timer->advance(99ms);
    EXPECT_FALSE(fs::exists(dataDir / "settings.json"));
    timer->advance(1ms);
    EXPECT_EQ(readFile(dataDir / "settings.json"), "{\n  \"theme\": \"dark\"\n}");
    // A temporary file left behind by the save would show up here as a second entry.
    EXPECT_EQ(folderEntries(dataDir), std::vector<std::string>{"settings.json"});
}

TEST_F(JsonStoreTest, ABurstOfSetsWritesOnce100MsAfterTheLast) {
    auto registry = makeRegistry(dataDir);
    auto settings = registry->open("settings.json", true);
    settings->set("theme", "dark");
    timer->advance(50ms);
    settings->set("theme", "light");
    // The second set at 50 ms starts the delay again, so the save is due at 150 ms. At 149 ms the
    // file is still missing, though the first set alone would have written it at 100 ms, and one
    // pending task shows that the earlier one was replaced, not joined by another.
    timer->advance(99ms);
    EXPECT_FALSE(fs::exists(dataDir / "settings.json"));
    EXPECT_EQ(timer->pending(), 1u);
    timer->advance(1ms);
    EXPECT_EQ(readFile(dataDir / "settings.json"), "{\n  \"theme\": \"light\"\n}");
    EXPECT_EQ(timer->pending(), 0u);
    // No second write follows.
    fs::remove(dataDir / "settings.json");
    timer->advance(1s);
    EXPECT_FALSE(fs::exists(dataDir / "settings.json"));
}

TEST_F(JsonStoreTest, SettingTheSameValueNotifiesAndWritesAgain) {
    auto registry = makeRegistry(dataDir);
    auto settings = registry->open("settings.json", true);
    settings->set("theme", "dark");
    timer->advance(100ms);
    // The second write would have the same content, so the file is deleted to make that write
    // visible.
    fs::remove(dataDir / "settings.json");
    settings->set("theme", "dark");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].value, "dark");
    timer->advance(100ms);
    EXPECT_EQ(readFile(dataDir / "settings.json"), "{\n  \"theme\": \"dark\"\n}");
}

TEST_F(JsonStoreTest, ExplicitSaveWritesAtOnceAndCancelsThePendingSave) {
    auto registry = makeRegistry(dataDir);
    auto settings = registry->open("settings.json", true);
    settings->set("theme", "dark");
    ASSERT_TRUE(settings->save());
    EXPECT_EQ(readFile(dataDir / "settings.json"), "{\n  \"theme\": \"dark\"\n}");
    // With the file gone, a delayed save that was still scheduled would create it again during the
    // next second.
    fs::remove(dataDir / "settings.json");
    timer->advance(1s);
    EXPECT_FALSE(fs::exists(dataDir / "settings.json"));
}

TEST_F(JsonStoreTest, StoreWithoutAutomaticSavingWritesOnlyWhenAsked) {
    auto registry = makeRegistry(dataDir);
    auto cache = registry->open("cache.json", false);
    // With automatic saving off, a set changes only the values in memory and schedules nothing;
    // the null is still a value and is written by the explicit save.
    cache->set("data", nullptr);
    EXPECT_EQ(timer->pending(), 0u);
    timer->advance(1s);
    EXPECT_FALSE(fs::exists(dataDir / "cache.json"));
    ASSERT_TRUE(cache->save());
    EXPECT_EQ(readFile(dataDir / "cache.json"), "{\n  \"data\": null\n}");
}

TEST_F(JsonStoreTest, OneStorePerFileWithItsFirstOptions) {
    auto registry = makeRegistry(dataDir);
    auto cache = registry->open("cache.json", false);
    auto again = registry->open("cache.json", true);
    // The name is normalized before the lookup, so another spelling of the same path finds the
    // same store instead of a second one that would overwrite its file.
    auto viaDot = registry->open("./cache.json", true);
    EXPECT_EQ(cache, again);
    EXPECT_EQ(cache, viaDot);
    // The set goes through the handle opened with true, yet nothing is scheduled, because both
    // handles are the one store made with false.
    again->set("k", 1);
    EXPECT_EQ(timer->pending(), 0u) << "the later open's automatic saving was not ignored";
    EXPECT_EQ(cache->get("k"), Json(1));

    auto settings = registry->open("settings.json", true);
    EXPECT_NE(settings->resourceId(), cache->resourceId());
    EXPECT_EQ(registry->find(settings->resourceId()), settings);
    EXPECT_EQ(registry->find(cache->resourceId()), cache);
    // An id that belongs to no store gives a null pointer.
    EXPECT_EQ(registry->find(999), nullptr);
}

TEST_F(JsonStoreTest, NamesThatLeaveTheDataDirectoryAreRefused) {
    auto registry = makeRegistry(dataDir);
    // Names are judged by where they lead: "a/../../x.json" comes down to "../x.json", one level
    // above the data folder, while "." and "a/.." name the folder itself and so no file. A
    // subfolder is allowed, as the nested name below shows.
    for (const char* name :
         {"", "/etc/passwd", "../settings.json", "a/../../x.json", ".", "a/.."}) {
        EXPECT_EQ(registry->open(name, true), nullptr) << name;
    }
    auto nested = registry->open("sub/x.json", false);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->path(), (dataDir / "sub" / "x.json").string());
}

TEST_F(JsonStoreTest, GetHasKeysAndRemove) {
    auto registry = makeRegistry(dataDir);
    auto store = registry->open("settings.json", false);
    store->set("b", 2);
    store->set("a", nullptr);
    EXPECT_EQ(store->get("a"), Json(nullptr)) << "a stored null exists";
    EXPECT_TRUE(store->has("a"));
    EXPECT_FALSE(store->has("c"));
    // Keys come back sorted, although "b" was set first.
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(store->remove("a"));
    // The result tells whether there was anything to remove, so the second call gives false.
    EXPECT_FALSE(store->remove("a"));
    EXPECT_FALSE(store->get("a"));
    EXPECT_EQ(store->keys(), std::vector<std::string>{"b"});
}

TEST_F(JsonStoreTest, ChangeNotifications) {
    auto registry = makeRegistry(dataDir);
    auto store = registry->open("settings.json", true);
    store->set("theme", "dark");
    store->set("theme", "dark");
    store->remove("theme");
    store->remove("theme"); // nothing to remove: no notification
    // Two sets and one real removal make three changes; an equal value still counts as one.
    ASSERT_EQ(changes.size(), 3u);
    const std::string path = (dataDir / "settings.json").string();
    EXPECT_EQ(toJson(changes[0]), (Json{{"exists", true},
                                        {"key", "theme"},
                                        {"path", path},
                                        {"resourceId", store->resourceId()},
                                        {"value", "dark"}}));
    EXPECT_EQ(toJson(changes[1]), toJson(changes[0]));
    // A removal carries a null value, just as storing a null would, so a listener has to read
    // "exists" to tell the two apart.
    EXPECT_EQ(toJson(changes[2]), (Json{{"exists", false},
                                        {"key", "theme"},
                                        {"path", path},
                                        {"resourceId", store->resourceId()},
                                        {"value", nullptr}}));
    // The removal is saved like a set.
    timer->advance(100ms);
    EXPECT_EQ(readFile(path), "{}");
}

// One member of a large value changes in place; the change tells the whole value, and the
// store saves it like a set.
TEST_F(JsonStoreTest, SettingOneMemberKeepsTheOthersAndNotifiesTheWholeValue) {
    auto registry = makeRegistry(dataDir);
    auto store = registry->open("settings.json", true);
    store->set("data", Json{{"lastRefresh", "a"}, {"rollups", {1, 2}}});
    store->setMember("data", "lastRefresh", "b");
    store->setMember("fresh", "x", 1); // no value yet: an object is made
    store->set("text", "plain");
    store->setMember("text", "x", true); // not an object: it becomes one
    EXPECT_EQ(store->get("data"), (Json{{"lastRefresh", "b"}, {"rollups", {1, 2}}}));
    EXPECT_EQ(store->get("fresh"), (Json{{"x", 1}}));
    EXPECT_EQ(store->get("text"), (Json{{"x", true}}));
    // Two set and three setMember calls give five changes in the order of the calls: index 1 is
    // the new lastRefresh, index 4 the text that became an object.
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[1].key, "data");
    EXPECT_EQ(changes[1].value, (Json{{"lastRefresh", "b"}, {"rollups", {1, 2}}}));
    EXPECT_EQ(changes[4].value, (Json{{"x", true}}));
    timer->advance(100ms);
    EXPECT_EQ(Json::parse(readFile(dataDir / "settings.json").value_or("")),
              (Json{{"data", {{"lastRefresh", "b"}, {"rollups", {1, 2}}}},
                    {"fresh", {{"x", 1}}},
                    {"text", {{"x", true}}}}));
}

// A store nobody watches (the cache, whose snapshot is megabytes) tells the sink nothing;
// the others still do.
TEST_F(JsonStoreTest, AStoreOpenedWithoutNotificationsTellsNothing) {
    auto registry = makeRegistry(dataDir);
    // The third argument turns notifications off. The settings store below leaves it out and does
    // notify, so that is the default.
    auto quiet = registry->open("cache.json", false, false);
    auto settings = registry->open("settings.json", true);
    quiet->set("data", Json{{"lastRefresh", "a"}});
    quiet->setMember("data", "lastRefresh", "b");
    quiet->remove("data");
    settings->set("theme", "dark");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].key, "theme");
    // A second open hands back the same quiet store.
    registry->open("cache.json", false)->set("k", 1);
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(JsonStoreTest, AThrowingListenerDoesNotUndoTheChange) {
    // Built by hand because the fixture's listener only records. The exception has to be caught
    // below set(); if it came through, the test would end there and never reach the get.
    StoreRegistry registry(
        dataDir, [](const StoreChange&) { throw std::runtime_error("listener"); },
        std::make_shared<ManualSaveTimer>());
    auto store = registry.open("settings.json", false);
    store->set("k", 1);
    EXPECT_EQ(store->get("k"), Json(1));
}

TEST_F(JsonStoreTest, NestedMembersComeBackSortedAndValuesRoundTrip) {
    const Json value = Json::parse(R"({"zeta": {"b": 1, "a": [3, {"y": 0.1, "x": -2}]},
                                       "alpha": "é\n\"", "big": 1e300, "whole": 12345678901234})");
    {
        auto registry = makeRegistry(dataDir);
        auto cache = registry->open("cache.json", false);
        cache->set("scanState", value);
        ASSERT_TRUE(cache->save());
    }
    const auto text = readFile(dataDir / "cache.json");
    ASSERT_TRUE(text);
    EXPECT_LT(text->find("\"alpha\""), text->find("\"zeta\""));
    EXPECT_LT(text->find("\"a\""), text->find("\"b\""));
    // A whole number this large must stay in plain digits, not turn into a floating-point form.
    EXPECT_NE(text->find("\"whole\": 12345678901234"), std::string::npos);

    auto registry = makeRegistry(dataDir);
    auto cache = registry->open("cache.json", false);
    auto back = cache->get("scanState");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    // Comparing values treats 1 and 1.0 as equal; comparing the dumps also catches a number that
    // changed its type on the way.
    EXPECT_EQ(back->dump(), value.dump());
}

TEST_F(JsonStoreTest, BadFilesReadAsEmptyAndAreReplacedByTheNextWrite) {
    struct Case {
        const char* name;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"array", "[1, 2]"},
        {"cut off", "{\n  \"theme\": \"da"},
        {"null", "null"},
        {"number", "42"},
        {"empty", ""},
        {"not UTF-8", "{\"theme\": \"\xff\"}"},
        {"two objects", "{} {}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row keeps the leavings of one bad file away from the next. It is
        // declared before the registry, so it still exists when the registry makes its final save.
        TempDir dir;
        writeFile(dir.path() / "settings.json", c.content);
        auto registry = makeRegistry(dir.path());
        auto settings = registry->open("settings.json", true);
        EXPECT_TRUE(settings->keys().empty());
        settings->set("theme", "light");
        timer->advance(100ms);
        EXPECT_EQ(readFile(dir.path() / "settings.json"), "{\n  \"theme\": \"light\"\n}");
    }
}

TEST_F(JsonStoreTest, AFolderWhereTheFileShouldBeReadsAsEmpty) {
    // A folder under the file's name can be neither read as a store nor replaced by a file, so
    // loading gives an empty store and both later saves fail.
    fs::create_directories(dataDir / "settings.json");
    auto registry = makeRegistry(dataDir);
    auto settings = registry->open("settings.json", true);
    EXPECT_TRUE(settings->keys().empty());
    settings->set("theme", "dark");
    EXPECT_FALSE(settings->save());
    // Drops the lines told so far, so the one counted below comes from the failed final save in
    // the registry's destructor.
    logged.clear();
    registry.reset();
    ASSERT_EQ(logged.size(), 1u);
}

TEST_F(JsonStoreTest, AnObjectFileIsTakenOver) {
    writeFile(dataDir / "settings.json", R"({"theme": "dark", "other": {"n": 1}})");
    auto registry = makeRegistry(dataDir);
    auto settings = registry->open("settings.json", true);
    EXPECT_EQ(settings->get("theme"), Json("dark"));
    EXPECT_EQ(settings->get("other"), (Json{{"n", 1}}));
    // A change from outside while the store lives is not seen, and is overwritten.
    writeFile(dataDir / "settings.json", R"({"theme": "light"})");
    EXPECT_EQ(settings->get("theme"), Json("dark"));
    // The save this schedules writes the whole state in memory, not only "x", which is why "dark"
    // returns to the file.
    settings->set("x", 1);
    timer->advance(100ms);
    EXPECT_EQ(readFile(dataDir / "settings.json"),
              "{\n  \"other\": {\n    \"n\": 1\n  },\n  \"theme\": \"dark\",\n  \"x\": 1\n}");
}

TEST_F(JsonStoreTest, ASaveFailureKeepsTheValuesIsToldOnceAndIsTriedAgain) {
    // A regular file in the middle of the path makes creating the folder fail with "Not a
    // directory", even for root, which missing write permission would not stop.
    writeFile(temp.path() / "blocker", "a file where a folder should be");
    const fs::path blocked = temp.path() / "blocker" / "dev.vantor.zelk";
    auto registry = makeRegistry(blocked);
    EXPECT_EQ(registry->saveProblem(), std::nullopt);
    auto cache = registry->open("cache.json", false);
    cache->set("data", 1);
    auto saved = cache->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              "cannot create folder " + blocked.string() + ": Not a directory");
    // The failed save leaves the values in memory, so a later one can still write them.
    EXPECT_EQ(cache->get("data"), Json(1));
    const std::string told = "zelk: can't save data in " + blocked.string() + ": Not a directory";
    EXPECT_EQ(logged, std::vector<std::string>{told});
    EXPECT_EQ(registry->saveProblem(), (SaveProblem{blocked.string(), "Not a directory"}));

    // The same cause again, from another store too, is not told again.
    auto settings = registry->open("settings.json", true);
    settings->set("theme", "dark");
    timer->advance(100ms);
    EXPECT_FALSE(cache->save());
    EXPECT_EQ(logged, std::vector<std::string>{told});
    EXPECT_EQ(settings->get("theme"), Json("dark"));

    // The failed delayed save is tried again a minute later, and works once the way is free.
    EXPECT_EQ(timer->pending(), 1u);
    fs::remove(temp.path() / "blocker");
    timer->advance(kSaveRetryDelay);
    EXPECT_EQ(readFile(blocked / "settings.json"), "{\n  \"theme\": \"dark\"\n}");
    EXPECT_EQ(timer->pending(), 0u);
    // The settings store has saved by now, but the last save of the cache failed, so the problem
    // stands until the cache saves as well.
    EXPECT_EQ(registry->saveProblem(), (SaveProblem{blocked.string(), "Not a directory"}));
    ASSERT_TRUE(cache->save());
    EXPECT_EQ(registry->saveProblem(), std::nullopt);

    // Once every store saves again, a new failure is news, even for a cause told before.
    fs::remove_all(temp.path() / "blocker");
    writeFile(temp.path() / "blocker", "in the way again");
    EXPECT_FALSE(cache->save());
    EXPECT_EQ(logged, (std::vector<std::string>{told, told}));

    // The final saves fail too and log one line for each of the two open stores, on top of the two
    // told before, making four. These lines name the file and are not held back as repeats.
    registry.reset();
    ASSERT_EQ(logged.size(), 4u);
    for (std::size_t i = 2; i < logged.size(); ++i) {
        EXPECT_THAT(logged[i],
                    ::testing::StartsWith("failed to save store " + blocked.string() + "/"));
        EXPECT_THAT(logged[i], ::testing::HasSubstr(": cannot create folder"));
    }
}

TEST_F(JsonStoreTest, FilesThatCannotBeTakenOverAreKeptAsideAndTold) {
    // With the object around them, the 65 arrays nest 66 levels deep, past the limit of 64.
    const std::string deep = std::string(65, '[') + std::string(65, ']');
    const struct {
        const char* what;
        const char* name;
        std::string content;
        // Empty for a row that must load normally. The size in the "too large" text is 4 << 20 =
        // 4194304 letters plus 8 bytes of JSON around them, 4194312. The 5 MiB cache.json loads,
        // so the limit depends on which file it is.
        std::string problem;
    } cases[] = {
        {"not JSON", "settings.json", "{\n  \"theme\": \"da", "is not JSON"},
        {"no object", "settings.json", "[1, 2]", "holds no JSON object"},
        {"too deep", "settings.json", "{\"a\":" + deep + "}", "nests deeper than 64 levels"},
        {"too large", "settings.json", "{\"a\":\"" + std::string(4 << 20, 'x') + "\"}",
         "is larger than 4 MiB (4194312 bytes)"},
        {"a large cache is fine", "cache.json", "{\"a\":\"" + std::string(5 << 20, 'x') + "\"}",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        logged.clear();
        writeFile(dir.path() / c.name, c.content);
        auto registry = makeRegistry(dir.path());
        auto store = registry->open(c.name, true);
        if (c.problem.empty()) {
            EXPECT_EQ(store->keys(), std::vector<std::string>{"a"});
            EXPECT_TRUE(logged.empty());
            continue;
        }
        EXPECT_TRUE(store->keys().empty());
        // One entry means that the bad file was moved, not copied: its content is found under the
        // new name and the old name is free.
        const auto entries = folderEntries(dir.path());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_THAT(entries[0],
                    ::testing::MatchesRegex(std::string(c.name) + "\\.corrupt-[0-9]{8}-[0-9]{6}"));
        EXPECT_EQ(readFile(dir.path() / entries[0]), c.content);
        const fs::path file = dir.path() / c.name;
        EXPECT_EQ(logged,
                  std::vector<std::string>{"zelk: " + file.string() + " " + c.problem +
                                           "; kept aside as " + (dir.path() / entries[0]).string() +
                                           "; starting from an empty " + c.name});
        // The next save writes a fresh file beside the copy, which a second bad file in the
        // same second does not overwrite.
        store->set("theme", "light");
        ASSERT_TRUE(store->save());
        // The old registry has to go before the bad file is planted, because its final save would
        // write the good values over it.
        registry.reset();
        writeFile(file, c.content);
        registry = makeRegistry(dir.path());
        registry->open(c.name, true);
        // The two entries are the two copies kept aside; the fresh file from the save above was
        // overwritten by the bad content and moved away with it.
        EXPECT_EQ(folderEntries(dir.path()).size(), 2u);
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(JsonStoreTest, AValueTooLargeForItsFileIsNotWritten) {
    writeFile(dataDir / "settings.json", R"({"theme": "dark"})");
    auto registry = makeRegistry(dataDir);
    auto settings = registry->open("settings.json", true);
    // The value alone is as long as the limit, so with its key, quotes and braces the file would
    // exceed it.
    settings->set("huge", std::string(kMaxStoreFileBytes, 'x'));
    auto saved = settings->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "cannot write " + (dataDir / "settings.json").string() +
                                         ": settings.json would be larger than 4 MiB");
    // The old text is still there byte for byte, in its compact form without the line breaks that
    // a save would add.
    EXPECT_EQ(readFile(dataDir / "settings.json"), R"({"theme": "dark"})");
    // Without the large value the store fits again, and the successful save also clears the
    // reported problem.
    settings->remove("huge");
    EXPECT_TRUE(settings->save());
    EXPECT_EQ(registry->saveProblem(), std::nullopt);
}

TEST(LeftoverFilesTest, OnlyTheTemporaryFilesOfSavesAreRemoved) {
    // A temporary name has something before ".tmp-" and exactly six letters or digits after it.
    // "Ab12C" is one short, "Ab1.Cd" has a dot among its six, and ".tmp-abcdef" has nothing in
    // front.
    const struct {
        const char* name;
        bool temporary;
    } names[] = {
        {"settings.json.tmp-Ab12Cd", true},
        {"cache.json.tmp-000000", true},
        {"x.tmp-abcdef", true},
        {"settings.json", false},
        {"settings.json.tmp-Ab12C", false},
        {"settings.json.tmp-Ab1.Cd", false},
        {".tmp-abcdef", false},
        {"settings.json.corrupt-20250101-000000", false},
    };
    TempDir dir;
    for (const auto& n : names) {
        EXPECT_EQ(isTemporaryStoreFile(n.name), n.temporary) << n.name;
        writeFile(dir.path() / n.name, "x");
    }
    // A link or folder under such a name is not ours: left alone.
    fs::create_symlink(dir.path() / "settings.json", dir.path() / "link.json.tmp-zzzzzz");
    fs::create_directory(dir.path() / "dir.json.tmp-yyyyyy");
    // Three is the number of rows marked true. The link's name fits as well and its target is a
    // regular file, so a check that followed links would remove it and count four.
    EXPECT_EQ(removeLeftoverTemporaryFiles(dir.path()), 3u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{
                        ".tmp-abcdef", "dir.json.tmp-yyyyyy", "link.json.tmp-zzzzzz",
                        "settings.json", "settings.json.corrupt-20250101-000000",
                        "settings.json.tmp-Ab1.Cd", "settings.json.tmp-Ab12C"}));
    // A folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(removeLeftoverTemporaryFiles(dir.path() / "missing"), 0u);
}

TEST_F(JsonStoreTest, ExitWritesEveryOpenStore) {
    auto registry = makeRegistry(dataDir);
    auto settings = registry->open("settings.json", true);
    auto cache = registry->open("cache.json", false);
    // The cache has no automatic saving, so only the registry's destruction can write this value.
    cache->set("data", Json{{"b", 1}, {"a", 2}});
    settings->set("theme", "dark");
    // The timer was never advanced: the pending settings save is carried out here instead of being
    // lost.
    registry.reset();
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(readFile(dataDir / "cache.json"),
              "{\n  \"data\": {\n    \"a\": 2,\n    \"b\": 1\n  }\n}");
    EXPECT_EQ(readFile(dataDir / "settings.json"), "{\n  \"theme\": \"dark\"\n}");
    EXPECT_EQ(folderEntries(dataDir), (std::vector<std::string>{"cache.json", "settings.json"}));

    // A store held past its registry keeps its values but notifies no more.
    changes.clear();
    settings->set("theme", "light");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(settings->get("theme"), Json("light"));
}

TEST_F(JsonStoreTest, ReplacesTheFileWithoutTouchingTheOldOne) {
    writeFile(dataDir / "settings.json", R"({"theme": "dark"})");
    // A hard link shares the old file's content: a rewrite in place would change it too.
    fs::create_hard_link(dataDir / "settings.json", temp.path() / "old-copy");
    auto registry = makeRegistry(dataDir);
    auto settings = registry->open("settings.json", true);
    settings->set("theme", "light");
    ASSERT_TRUE(settings->save());
    // The second link still holds the old content, so the save put a new file under the name.
    EXPECT_EQ(readFile(temp.path() / "old-copy"), R"({"theme": "dark"})");
    EXPECT_EQ(readFile(dataDir / "settings.json"), "{\n  \"theme\": \"light\"\n}");
    EXPECT_EQ(folderEntries(dataDir), std::vector<std::string>{"settings.json"});
}

TEST(JsonStoreThreadTest, RealTimerSavesAfterTheDelayOffTheCallersThread) {
    TempDir temp;
    // Atomic because the listener runs on both writer threads at once. It and the folder are
    // declared before the registry, so they outlive its last callback and final save.
    std::atomic<int> notified = 0;
    StoreRegistry registry(
        temp.path(), [&](const StoreChange&) { ++notified; }, makeThreadSaveTimer(), 20ms);
    auto settings = registry.open("settings.json", true);
    const auto path = temp.path() / "settings.json";

    // Two threads at once: every set lands, the delayed save writes all of them.
    std::vector<std::thread> writers;
    for (int t = 0; t < 2; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                settings->set("k" + std::to_string(t) + "-" + std::to_string(i), i);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // Two threads with 200 sets each; checking straight after the joins works because a set
    // notifies before it returns.
    EXPECT_EQ(notified, 400);
    std::optional<Json> onDisk;
    // Polls for up to 200 x 10 ms, about two seconds, and stops at 400 members. A pause between
    // sets can let a save run early with only part of them, so finding the file is not enough.
    for (int i = 0; i < 200 && !(onDisk && onDisk->size() == 400); ++i) {
        std::this_thread::sleep_for(10ms);
        if (auto text = readFile(path)) {
            // With exceptions turned off, text that does not parse gives a discarded value, and
            // the loop looks again instead of failing the test.
            onDisk = Json::parse(*text, nullptr, false);
        }
    }
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->size(), 400u);
    EXPECT_EQ(onDisk->at("k1-199"), 199);
}

TEST(ThreadSaveTimerTest, CancellingTheTaskItWaitsForLeavesTheOthers) {
    auto timer = makeThreadSaveTimer();
    std::atomic<bool> ranCancelled = false;
    std::promise<bool> later;
    // Due 30 ms from the start, while the second task is scheduled after the 10 ms sleep and falls
    // due at about 70 ms. Had the cancelled task run, its flag would be set by the time the second
    // one reads it.
    const auto cancelled = timer->schedule(30ms, [&] { ranCancelled = true; });
    std::this_thread::sleep_for(10ms); // the worker is now waiting for that task's time
    timer->cancel(cancelled);
    // Tasks run in the order of their times: this one would come after the cancelled one.
    timer->schedule(60ms, [&] { later.set_value(ranCancelled); });
    auto ran = later.get_future();
    // The ten seconds are only an upper bound, so a timer that lost the second task fails the test
    // instead of hanging it.
    ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(ran.get());
}

TEST(DefaultDataDirTest, FollowsXdgDataHome) {
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved =
        oldXdg ? std::optional<std::string>(oldXdg) : std::nullopt;
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    auto dir = defaultDataDir();
    ASSERT_TRUE(dir);
#if defined(__APPLE__)
    // Only the last folder is compared here, so the variable need not have any effect on this
    // platform.
    EXPECT_EQ(dir->filename(), "dev.vantor.zelk");
#else
    EXPECT_EQ(*dir, fs::path("/tmp/xdg-data/dev.vantor.zelk"));
    // A relative path is not used: the result falls back to .local/share, as the three checks on
    // its last folders show.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    auto fallback = defaultDataDir();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->parent_path().filename(), "share");
    EXPECT_EQ(fallback->parent_path().parent_path().filename(), ".local");
    EXPECT_EQ(fallback->filename(), "dev.vantor.zelk");
#endif
    // The environment belongs to the whole process, so the old value is put back for later tests;
    // a variable that was not set before is removed, not left empty.
    if (saved) {
        setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
} // namespace zelk::engine
