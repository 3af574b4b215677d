/*
 * Runs PosixFileAccess against real files, links, pipes and environment variables in a temporary
 * directory and checks both its results and its failures. Path joining is tested on strings alone,
 * while listing, status, reading and link resolution work on entries each test creates first.
 * Failures come back as results without a value, and several tests require the message to name the
 * path concerned. The tests share only small helpers, one that writes bytes unchanged and one that
 * puts an environment variable back.
 */
#include "../support/temp_dir.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::facilities {
namespace {

namespace fs = std::filesystem;

using zelk::testing::TempDir;

// Replaces any existing content. Binary mode and a string_view keep every byte as given, including
// malformed UTF-8.
void writeFile(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    // Keeps the pointer, not a copy of the name, so the name must outlive the guard, as a string
    // literal does. A variable that was unset stays nullopt, which differs from one that was set
    // to an empty string.
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
    }
    // Runs on early returns from a failed ASSERT too, so a changed variable does not leak into
    // later tests.
    ~EnvGuard() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(PosixFileAccess, JoinNormalisesLexically) {
    struct Case {
        std::vector<std::string_view> parts;
        const char* joined;
    };
    // Joining works on the text alone and never looks at the disk. Climbing above an absolute root
    // stays at the root, so "/a/b/../../.." with "c" gives "/c", while a relative path keeps its
    // leading "..". A path that cancels out completely becomes ".".
    const Case cases[] = {
        {{"a", "b"}, "a/b"},
        {{"/home/u", ".claude", "projects"}, "/home/u/.claude/projects"},
        {{"/home/u/", ".claude"}, "/home/u/.claude"},
        {{"/a", "/b"}, "/a/b"}, // a later absolute part does not replace the earlier ones
        {{"/a/./b/", "c/"}, "/a/b/c"},
        {{"/a", "../b"}, "/b"},
        {{"/a/b/../../..", "c"}, "/c"},
        {{"/", ".."}, "/"},
        {{"a", ""}, "a"},
        {{"a/.."}, "."},
        {{"../a", "b"}, "../a/b"},
        {{"//x//y//"}, "/x/y"},
        {{"/d", "caf\xC3\xA9.jsonl"}, "/d/caf\xC3\xA9.jsonl"},
    };
    PosixFileAccess files;
    for (const auto& c : cases) {
        auto joined = files.join(c.parts);
        ASSERT_TRUE(joined.ok()) << c.joined;
        EXPECT_EQ(*joined, c.joined);
    }
    EXPECT_FALSE(files.join({}).ok());
    // The length is given because a string_view built from the literal alone would end at the NUL
    // and hide the byte that must be refused.
    EXPECT_FALSE(files.join({"/a", std::string_view("b\0c", 3)}).ok());
}

TEST(PosixFileAccess, HomeFromEnvironmentThenPasswordDatabase) {
    EnvGuard guard("HOME");
    PosixFileAccess files;
    setenv("HOME", "/tmp/zelk-home/", 1);
    EXPECT_EQ(files.homeDir().value(), "/tmp/zelk-home");

    // Without HOME the password database answers. Its value depends on the machine, so only its
    // absolute form is checked.
    unsetenv("HOME");
    auto fromDatabase = files.homeDir();
    ASSERT_TRUE(fromDatabase.ok());
    EXPECT_TRUE(fromDatabase->starts_with("/")) << *fromDatabase;

    // A relative HOME is not used, and the result equals the one for an unset variable.
    setenv("HOME", "relative/home", 1);
    EXPECT_EQ(files.homeDir().value(), *fromDatabase);
}

TEST(PosixFileAccess, ListsEntriesWithTheirOwnType) {
    TempDir dir;
    const fs::path root = dir.path();
    writeFile(root / "file.jsonl", "x");
    fs::create_directory(root / "old.jsonl");
    // A link is reported as a link only, whatever it points to, so this one must not appear as a
    // directory.
    fs::create_directory_symlink(root / "old.jsonl", root / "dirlink");
    fs::create_symlink(root / "file.jsonl", root / "link.jsonl");
    fs::create_symlink(root / "missing", root / "dangling.jsonl");
    writeFile(root / "caf\xC3\xA9.jsonl", "x");
    writeFile(root / "bad\xFF.jsonl", "x"); // not UTF-8: left out
    // A pipe is listed but has none of the three types, so callers looking for files pass it by.
    ASSERT_EQ(mkfifo((root / "pipe.jsonl").c_str(), 0600), 0);

    PosixFileAccess files;
    auto listing = files.listDir(root.string());
    ASSERT_TRUE(listing.ok()) << listing.error().message;
    // Keyed by name, since a directory gives its entries in no fixed order. Comparing whole maps
    // also shows that the name with the malformed byte is absent.
    std::map<std::string, std::tuple<bool, bool, bool>> seen;
    for (const auto& entry : *listing) {
        seen[entry.name] = {entry.isDirectory, entry.isFile, entry.isSymlink};
    }
    const std::map<std::string, std::tuple<bool, bool, bool>> expected = {
        {"file.jsonl", {false, true, false}},     {"old.jsonl", {true, false, false}},
        {"dirlink", {false, false, true}},        {"link.jsonl", {false, false, true}},
        {"dangling.jsonl", {false, false, true}}, {"caf\xC3\xA9.jsonl", {false, true, false}},
        {"pipe.jsonl", {false, false, false}},
    };
    EXPECT_EQ(seen, expected);

    auto missing = files.listDir((root / "nope").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("nope"), std::string::npos);
    EXPECT_FALSE(files.listDir((root / "file.jsonl").string()).ok());
}

TEST(PosixFileAccess, StatusFollowsLinksWithMillisecondTimes) {
    TempDir dir;
    const fs::path file = dir.path() / "a.jsonl";
    writeFile(file, "12345");
    // The first entry leaves the access time alone, the second sets the modification time. The
    // nanoseconds are cut, not rounded: 987654321 ns becomes 987 ms.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    fs::create_symlink(file, dir.path() / "link.jsonl");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling.jsonl");

    PosixFileAccess files;
    auto direct = files.status(file.string());
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(direct->size, 5u);
    EXPECT_EQ(direct->mtimeMs, 1700000000987);
    EXPECT_FALSE(direct->isSymlink);

    auto linked = files.status((dir.path() / "link.jsonl").string());
    ASSERT_TRUE(linked.ok());
    EXPECT_EQ(linked->size, 5u);
    EXPECT_EQ(linked->mtimeMs, 1700000000987);
    // Size and time come from the target, but the flag tells that the path itself is a link.
    EXPECT_TRUE(linked->isSymlink);

    EXPECT_FALSE(files.status((dir.path() / "dangling.jsonl").string()).ok());
    EXPECT_FALSE(files.status((dir.path() / "none").string()).ok());

    // Before 1970 the sub-second part still counts forward from the whole second.
    const timespec early[2] = {{0, UTIME_OMIT}, {-2, 500000000}};
    // Some file systems refuse such times, and the check is then left out. -2 s plus 500 ms is
    // -1500 ms, where subtracting the fraction would give -2500.
    if (utimensat(AT_FDCWD, file.c_str(), early, 0) == 0) {
        EXPECT_EQ(files.status(file.string())->mtimeMs, -1500);
    }
}

TEST(PosixFileAccess, ReadsTextWithWhatwgDecoding) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::string text;
        std::string stored; // as readStoredInto gives it
    };
    const Case cases[] = {
        {"", "", ""},
        {"{\"a\":1}\n", "{\"a\":1}\n", "{\"a\":1}\n"},
        {"\xEF\xBB\xBF{}\n", "{}\n", "{}\n"}, // byte-order mark dropped
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         "a\xFF"
         "b"}, // malformed byte replaced, or kept as stored
        {"\xE2\x82"
         "x",
         "\xEF\xBF\xBD"
         "x",
         "\xE2\x82"
         "x"},                                                // cut-off sequence: one U+FFFD
        {"\xEF\xBB\xBF\xFF", "\xEF\xBF\xBD", "\xEF\xBF\xBD"}, // with a mark, decoded
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    PosixFileAccess files;
    for (const auto& c : cases) {
        const fs::path file = dir.path() / "t.jsonl";
        writeFile(file, c.bytes);
        auto text = files.readText(file.string());
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(*text, c.text);
        // Filled beforehand to show that the read replaces the string's content and does not
        // append to it.
        std::string stored = "reused";
        ASSERT_TRUE(files.readStoredInto(file.string(), stored).ok());
        EXPECT_EQ(stored, c.stored);
        stored = "reused";
        ASSERT_TRUE(files.readStoredBelow(dir.path().string(), "t.jsonl", stored).ok());
        EXPECT_EQ(stored, c.stored);
    }

    // 3 MiB with a newline at every 4096th byte from the first, to show that a large file comes
    // back whole and in order.
    std::string big(3 << 20, 'x');
    for (std::size_t i = 0; i < big.size(); i += 4096) {
        big[i] = '\n';
    }
    writeFile(dir.path() / "big.jsonl", big);
    EXPECT_EQ(files.readText((dir.path() / "big.jsonl").string()).value(), big);
}

TEST(PosixFileAccess, ReadFailsOnWhatIsNoRegularFile) {
    TempDir dir;
    // Opening a pipe for reading normally waits for a writer. None ever comes here, so a plain
    // open would hang the test.
    ASSERT_EQ(mkfifo((dir.path() / "pipe.jsonl").c_str(), 0600), 0); // must not block
    fs::create_directory(dir.path() / "d.jsonl");
    PosixFileAccess files;
    for (const char* name : {"pipe.jsonl", "d.jsonl", "none.jsonl"}) {
        auto text = files.readText((dir.path() / name).string());
        ASSERT_FALSE(text.ok()) << name;
        EXPECT_NE(text.error().message.find(name), std::string::npos);
    }
}

TEST(PosixFileAccess, RealPathResolvesLinks) {
    TempDir dir;
    writeFile(dir.path() / "a.jsonl", "x");
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink(dir.path() / "a.jsonl", dir.path() / "sub" / "l.jsonl");
    PosixFileAccess files;
    // The expected path is made canonical too, because the temporary directory may itself lie
    // behind a link.
    const auto canonical = fs::canonical(dir.path() / "a.jsonl").string();
    EXPECT_EQ(files.realPath((dir.path() / "sub" / "l.jsonl").string()).value(), canonical);
    EXPECT_EQ(files.realPath((dir.path() / "sub" / ".." / "a.jsonl").string()).value(), canonical);
    EXPECT_FALSE(files.realPath((dir.path() / "none").string()).ok());
}

} // namespace
} // namespace zelk::facilities
