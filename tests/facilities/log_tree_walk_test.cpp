// Walking the log trees with folder handles: linear in the entries at any depth, paths beyond
// the system's limit for one path found and read, links handled as the scope demands.

#include "../support/temp_dir.hpp"
#include "zelk/core/file_scope.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/facilities/parallel_for.hpp"
#include "zelk/facilities/posix_file_access.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelk::facilities {
namespace {

namespace fs = std::filesystem;
using zelk::testing::TempDir;

// Eleven characters plus the slash make 12 per level, so 1,000 levels give a relative path of
// 12,000 characters before the file name. Building and taking apart must use the same name,
// because removal finds each child by it.
constexpr const char* kLevel = "deep-folder";

// `levels` nested folders below `base` (made through handles: the whole path is too long for
// one call), with `content` in "s.jsonl" at the bottom. Returns the path below `base`.
std::string makeDeepTree(const fs::path& base, int levels, const std::string& content) {
    // Just this handle is opened by a path; each step below names a single component relative to
    // the handle above it, so no call ever sees the long path.
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    std::string relative;
    for (int i = 0; i < levels; ++i) {
        EXPECT_EQ(mkdirat(fd, kLevel, 0755), 0);
        // The child is opened before its parent is closed, since it can only be reached through
        // the parent's handle. At most two folder handles are open at once, so the depth isn't
        // bounded by the process's limit on open files.
        const int next = openat(fd, kLevel, O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        // The path is put together as text alone and is never passed to the system here; with two
        // levels the result is "deep-folder/deep-folder/s.jsonl".
        relative += std::string(kLevel) + "/";
    }
    const int file = openat(fd, "s.jsonl", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(file);
    close(fd);
    return relative + "s.jsonl";
}

// Takes a deep tree apart one level at a time by moving each level's child up beside it.
void removeDeepTree(const fs::path& base) {
    // This handle stays open throughout, because the renamed children land directly below it and
    // stay reachable by one short name.
    const int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    std::string current = kLevel;
    // With two levels: round 0 moves the inner folder up as "up-0" and removes "deep-folder";
    // round 1 empties "up-0", finds no child to move and removes it before leaving the loop.
    for (int i = 0;; ++i) {
        const int level = openat(fd, current.c_str(), O_RDONLY | O_DIRECTORY);
        if (level < 0) {
            break;
        }
        // Fails harmlessly on the upper levels; at the bottom the file has to go first, or the
        // folder would not be empty for its removal.
        unlinkat(level, "s.jsonl", 0);
        // The counter gives each round a fresh name, so a child never collides with the folder it
        // is being moved out of, which still stands at that moment.
        const std::string next = "up-" + std::to_string(i);
        // A failed rename is taken as the end of the tree: the bottom folder has no child with the
        // level's name.
        const bool more = renameat(level, kLevel, fd, next.c_str()) == 0;
        close(level);
        // Works only after the child has moved out and the file is gone, since a folder must be
        // empty to be removed. It comes before the exit check so that the last level is removed
        // too.
        unlinkat(fd, current.c_str(), AT_REMOVEDIR);
        if (!more) {
            break;
        }
        current = next;
    }
    close(fd);
}

TEST(LogTreeWalk, FindsAndReadsAFileFarBeyondThePathLimit) {
    TempDir dir;
    const std::string content = "{\"a\":1}\n";
    const std::string relative = makeDeepTree(dir.path(), 1000, content);
    // Guards the premise of the test: should the tree ever be made shallower than the limit, the
    // checks below would pass without proving anything.
    ASSERT_GT(dir.path().string().size() + relative.size(), static_cast<std::size_t>(PATH_MAX));

    PosixFileAccess posix;
    std::vector<core::FoundFile> found;
    ASSERT_TRUE(posix.findFiles(dir.path().string(), ".jsonl", {}, found).ok());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, dir.path().string() + "/" + relative);
    // An assertion rather than an expectation, because the next lines dereference the optional
    // status.
    ASSERT_TRUE(found[0].status);
    EXPECT_EQ(found[0].status->size, content.size());
    EXPECT_FALSE(found[0].status->isSymlink);

    std::string text;
    // Root and relative path go in separately; joined, they would be too long to open in one call.
    ASSERT_TRUE(posix.readTextBelow(dir.path().string(), relative, text).ok());
    EXPECT_EQ(text, content);
    removeDeepTree(dir.path());
}

// One tree holds each kind of entry the walk has to tell apart: plain files, another extension, a
// folder with a log's name, a link to a folder, a link to a file and a link to nothing. The second
// half then asks for some of the same paths through the reading call.
TEST(LogTreeWalk, LinksAreFoundByNameAndNeverEntered) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "a" / "b");
    fs::create_directories(dir.path() / "outside");
    std::ofstream(root / "a" / "b" / "one.jsonl") << "one\n";
    std::ofstream(root / "a" / "skip.json") << "x";
    std::ofstream(dir.path() / "outside" / "two.jsonl") << "two, longer\n";
    fs::create_directory(root / "old.jsonl"); // a folder named like a log is entered
    std::ofstream(root / "old.jsonl" / "three.jsonl") << "3\n";
    // If the walk entered this link, "linked/two.jsonl" would appear as a fifth result and the
    // count would fail.
    fs::create_directory_symlink(dir.path() / "outside", root / "linked");
    fs::create_symlink(dir.path() / "outside" / "two.jsonl", root / "link.jsonl");
    // The target is never created. The link still matches by name, so it must be reported, but
    // without a status.
    fs::create_symlink(dir.path() / "missing", root / "dangling.jsonl");

    PosixFileAccess posix;
    std::vector<core::FoundFile> found;
    ASSERT_TRUE(posix.findFiles(root.string(), ".jsonl", {}, found).ok());
    // Order isn't the subject here, so results are sorted to line up with the table by index.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    const struct {
        std::string path;
        bool hasStatus;
        // Sizes are the bytes written above. For the link it is 12, the length of "two, longer"
        // and its newline, so the status describes the target while the link mark describes the
        // entry itself.
        std::uint64_t size;
        bool isSymlink;
    } expected[] = {
        {(root / "a/b/one.jsonl").string(), true, 4, false},
        {(root / "dangling.jsonl").string(), false, 0, false},
        {(root / "link.jsonl").string(), true, 12, true},
        {(root / "old.jsonl/three.jsonl").string(), true, 2, false},
    };
    // Must stop the test on a mismatch, as the loop indexes the table with the positions of the
    // results.
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].path, expected[i].path);
        ASSERT_EQ(found[i].status.has_value(), expected[i].hasStatus) << found[i].path;
        if (expected[i].hasStatus) {
            EXPECT_EQ(found[i].status->size, expected[i].size) << found[i].path;
            EXPECT_EQ(found[i].status->isSymlink, expected[i].isSymlink) << found[i].path;
        }
    }

    // Reading below a folder follows no link, neither a folder's nor the file's own.
    std::string text;
    EXPECT_TRUE(posix.readTextBelow(root.string(), "a/b/one.jsonl", text).ok());
    EXPECT_EQ(text, "one\n");
    // The link is a folder in the middle of the path; the target file exists, so the refusal comes
    // from the link and not from a missing file.
    EXPECT_FALSE(posix.readTextBelow(root.string(), "linked/two.jsonl", text).ok());
    EXPECT_FALSE(posix.readTextBelow(root.string(), "link.jsonl", text).ok());
}

// The scan through the log scopes reports the one log at the bottom of a 1,000-level tree.
TEST(LogTreeWalk, ScanReportsTheLogOfAThousandLevelTree) {
    TempDir home;
    fs::create_directories(home.path() / ".claude" / "projects");
    const std::string line =
        R"({"type":"assistant","timestamp":"2025-03-01T10:00:00Z","requestId":"r",)"
        R"("message":{"id":"m","model":"claude-sonnet-4-5","usage":{"input_tokens":7,"output_tokens":3}}})"
        "\n";
    const std::string relative = makeDeepTree(home.path() / ".claude" / "projects", 1000, line);
    const char* savedHome = std::getenv("HOME");
    // Copied before the variable is overwritten, because the pointer from getenv may no longer be
    // valid after setenv.
    const std::string previousHome = savedHome ? savedHome : "";
    // Has to precede the making of the scopes, so that the log trees are looked for below the
    // temporary home.
    setenv("HOME", home.path().c_str(), 1);
    PosixFileAccess posix;
    auto scoped = core::ScopedFileAccess::forLogTrees(posix);
    ASSERT_TRUE(scoped.ok());
    // Starts from an empty state, so whatever the result holds was found by this scan.
    auto scan = core::scanLogs(**scoped, core::ScanState{});
    // The old pointer serves just as a flag here; the text comes from the copy. The scan's result
    // is checked after this, so a failed scan doesn't leave the changed variable to later tests.
    if (savedHome) {
        setenv("HOME", previousHome.c_str(), 1);
    }
    ASSERT_TRUE(scan.ok());
    ASSERT_EQ(scan->state.size(), 1u);
    EXPECT_EQ(scan->state[0].first,
              (home.path() / ".claude" / "projects").string() + "/" + relative);
    const auto& days = scan->state[0].second.days;
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days.begin()->second.at("claude-sonnet-4-5").inputTokens, 7);
    EXPECT_EQ(days.begin()->second.at("claude-sonnet-4-5").outputTokens, 3);
    removeDeepTree(home.path() / ".claude" / "projects");
}

// A walk's files as "path below root size", sorted.
std::vector<std::string> walked(PosixFileAccess& files, const fs::path& root) {
    std::vector<core::FoundFile> found;
    EXPECT_TRUE(files.findFiles(root.string(), ".jsonl", {}, found));
    std::vector<std::string> lines;
    for (const auto& file : found) {
        // The extra one drops the slash after the root. A two-byte file gives "p1/s1.jsonl 2", and
        // a file without status ends in "-" instead of a size.
        lines.push_back(file.path.substr(root.string().size() + 1) + " " +
                        (file.status ? std::to_string(file.status->size) : "-"));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Replaces existing content. The stream is a temporary that closes at the end of the statement, so
// the bytes are written out before the caller goes on. The parent folder must exist already.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Nanoseconds since the epoch, on the same scale as file times, so the two can be compared
// directly. Seconds are widened before the multiplication to keep it in 64 bits.
std::int64_t systemNs() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Each case walks a fresh tree twice to establish that its listings are kept, makes one change,
// and then compares both the files found and the number of folders read again. The count shows
// that the walk neither missed the change nor reread folders it didn't touch.
TEST(LogTreeWalk, KeptListingsAreReadAgainExactlyWhenTheirFolderChanged) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::vector<std::string> files; // found after the change
        std::uint64_t listed;           // folders read again by the walk after it
    };
    const std::vector<Case> cases = {
        {"nothing changed",
         [](const fs::path&) {},
         {"p1/deep/d1/x.jsonl 1", "p1/s1.jsonl 2", "p2/t.jsonl 3"},
         0},
        {"a file added",
         [](const fs::path& root) { writeFile(root / "p1/new.jsonl", "4444"); },
         {"p1/deep/d1/x.jsonl 1", "p1/new.jsonl 4", "p1/s1.jsonl 2", "p2/t.jsonl 3"},
         1},
        {"a file removed",
         [](const fs::path& root) { fs::remove(root / "p1/s1.jsonl"); },
         {"p1/deep/d1/x.jsonl 1", "p2/t.jsonl 3"},
         1},
        {"a file renamed, the folder's size unchanged",
         [](const fs::path& root) { fs::rename(root / "p1/s1.jsonl", root / "p1/s2.jsonl"); },
         {"p1/deep/d1/x.jsonl 1", "p1/s2.jsonl 2", "p2/t.jsonl 3"},
         1},
        {"a subfolder added deep down",
         [](const fs::path& root) {
             // Two folders are read: "d1", which gained an entry, and "e", which has no listing
             // yet. The folders above keep theirs, since a folder's times move only with its
             // direct entries.
             fs::create_directory(root / "p1/deep/d1/e");
             writeFile(root / "p1/deep/d1/e/y.jsonl", "55555");
         },
         {"p1/deep/d1/e/y.jsonl 5", "p1/deep/d1/x.jsonl 1", "p1/s1.jsonl 2", "p2/t.jsonl 3"},
         2},
        {"a file's content changed: its status is new, no folder is read",
         [](const fs::path& root) { writeFile(root / "p2/t.jsonl", "333333"); },
         {"p1/deep/d1/x.jsonl 1", "p1/s1.jsonl 2", "p2/t.jsonl 6"},
         0},
        {"a file added, the folder's time put back: its change time still moves",
         [](const fs::path& root) {
             // Taken before the file is added, because adding it moves the folder's modification
             // time.
             struct stat before;
             ASSERT_EQ(stat((root / "p2").c_str(), &before), 0);
             writeFile(root / "p2/u.jsonl", "7777777");
             const timespec times[2] = {before.st_atim, before.st_mtim};
             // Restores access and modification time, but no call can set the change time; this
             // one moves it to the present. A walk that compared modification times alone would
             // miss the new file.
             ASSERT_EQ(utimensat(AT_FDCWD, (root / "p2").c_str(), times, 0), 0);
         },
         {"p1/deep/d1/x.jsonl 1", "p1/s1.jsonl 2", "p2/t.jsonl 3", "p2/u.jsonl 7"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path root = dir.path() / "root";
        fs::create_directories(root / "p1/deep/d1");
        fs::create_directories(root / "p2");
        writeFile(root / "p1/deep/d1/x.jsonl", "1");
        writeFile(root / "p1/s1.jsonl", "22");
        writeFile(root / "p2/t.jsonl", "333");
        // Never expected in a result: the extension filter has to drop it.
        writeFile(root / "p2/notes.txt", "x");
        // Listed long after the tree was made; the change below then falls in a later tick
        // of the file system's clock than the tree's times.
        PosixFileAccess files([] { return systemNs() + 60'000'000'000; });
        EXPECT_EQ(walked(files, root), (std::vector<std::string>{"p1/deep/d1/x.jsonl 1",
                                                                 "p1/s1.jsonl 2", "p2/t.jsonl 3"}));
        EXPECT_EQ(files.foldersListed(), 5u); // root, p1, deep, d1, p2
        walked(files, root);
        EXPECT_EQ(files.foldersListed(), 5u); // all kept
        // File times advance in steps of the kernel's tick, some milliseconds long. Without the
        // pause the change could leave a folder with the very time its kept listing has, and the
        // walk, whose clock runs a minute ahead, would trust that listing.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        c.change(root);
        EXPECT_EQ(walked(files, root), c.files);
        // The counter runs on over all walks of the object, so the five first readings stay in it;
        // the subfolder case ends at 7.
        EXPECT_EQ(files.foldersListed(), 5u + c.listed);
    }
}

// A folder changed twice within one tick shows the same time both times, so a listing taken
// between the two changes would look current for good. The cases move a fixed clock away from the
// folder's change time to find where a listing starts to be kept.
TEST(LogTreeWalk, AListingTakenWithinTheTickOfItsFolderIsReadAgain) {
    TempDir dir;
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "p");
    writeFile(root / "p/a.jsonl", "1");
    struct stat folder;
    ASSERT_EQ(stat((root / "p").c_str(), &folder), 0);
    const std::int64_t changedNs =
        static_cast<std::int64_t>(folder.st_ctim.tv_sec) * 1'000'000'000 + folder.st_ctim.tv_nsec;
    struct Case {
        std::int64_t nowNs;
        bool kept;
    };
    // Whole seconds of coarse file times, and a clock ahead of the folder's: kept only once
    // its last change lies further back than any tick.
    for (const Case& c :
         std::vector<Case>{{changedNs, false},
                           {changedNs + 1'000'000'000, false},
                           {changedNs + PosixFileAccess::kSettleNs, false},
                           {changedNs + PosixFileAccess::kSettleNs + 2'000'000'000, true}}) {
        SCOPED_TRACE(c.nowNs - changedNs);
        // The clock stands still for both walks, so the outcome depends only on the chosen
        // distance from the folder's change.
        PosixFileAccess files([&] { return c.nowNs; });
        walked(files, root / "p");
        walked(files, root / "p");
        // The walk starts at "p" itself, so there is one folder to count: one reading if the
        // second walk used the kept listing, two if it read again.
        EXPECT_EQ(files.foldersListed(), c.kept ? 1u : 2u);
    }
    // With the system's clock, right after the change.
    PosixFileAccess files;
    // This new object has no listings yet, so this is its first reading. The file added next may
    // leave the folder's time unchanged, and the second walk must find it regardless.
    walked(files, root / "p");
    writeFile(root / "p/b.jsonl", "22");
    EXPECT_EQ(walked(files, root / "p"), (std::vector<std::string>{"a.jsonl 1", "b.jsonl 2"}));
    EXPECT_EQ(files.foldersListed(), 2u);
}

// What a walk found, one line per file in the order found: path below `base`, then size,
// inode and link mark, or "no status".
std::vector<std::string> describeFound(const std::string& base,
                                       const std::vector<core::FoundFile>& found) {
    // Unlike the sorted helper above, this keeps the order of the walk, so comparing two results
    // also compares their order. A link might give "p5/linked.jsonl 1 812 link".
    std::vector<std::string> lines;
    for (const auto& file : found) {
        std::string line = file.path.substr(base.size() + 1);
        if (file.status) {
            line += " " + std::to_string(file.status->size) + " " +
                    std::to_string(file.status->inode) + (file.status->isSymlink ? " link" : "");
        } else {
            line += " no status";
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(LogTreeWalk, StatusReadsSharedOverThreadsFindTheSameFilesInTheSameOrder) {
    // Enough folders that the walk hands its status reads on in several batches, and in r3
    // that the folder handles they hold make the walk read some itself.
    TempDir temp;
    const fs::path base = temp.path();
    std::vector<std::string> expected;
    for (const std::string root : {"r1", "r2", "r3"}) {
        for (int i = 0; i < (root == "r3" ? 300 : 110); ++i) {
            const fs::path folder = base / root / ("p" + std::to_string(i)) / "nested";
            fs::create_directories(folder);
            // Sizes depend on the folder's number: p4 holds an "a.jsonl" of 5 bytes and a
            // "b.jsonl" of 6. A status handed to the wrong folder's file therefore shows up as a
            // wrong size.
            writeFile(folder.parent_path() / "a.jsonl", std::string(i + 1, 'a'));
            writeFile(folder / "b.jsonl", std::string(i + 2, 'b'));
            writeFile(folder / "c.txt", "not a log");
        }
    }
    // Points into another root at a file of one byte, so the expected size is 1 whatever the
    // number of the folder holding the link.
    fs::create_symlink(base / "r1/p0/a.jsonl", base / "r2/p5/linked.jsonl");

    // Both objects outlive the passes, since listings are kept per object.
    PosixFileAccess serial;
    PosixFileAccess shared;
    shared.shareStatusReads(threadParallelFor(2));
    for (int pass = 0; pass < 2; ++pass) { // listings read, then listings kept
        for (const char* root : {"r1", "r2", "r3"}) {
            const std::string rootPath = (base / root).string();
            std::vector<core::FoundFile> one, two;
            ASSERT_TRUE(serial.findFiles(rootPath, ".jsonl", {}, one));
            ASSERT_TRUE(shared.findFiles(rootPath, ".jsonl", {}, two));
            const auto lines = describeFound(rootPath, two);
            // The inode is part of each line, so even two files of equal size can't be mixed up
            // unnoticed.
            EXPECT_EQ(lines, describeFound(rootPath, one)) << root;
            // Two logs per folder: 110 folders give 220, the link makes it 221 in r2, and 300
            // folders give 600.
            ASSERT_EQ(lines.size(), std::string(root) == "r2"   ? 221u
                                    : std::string(root) == "r3" ? 600u
                                                                : 220u)
                << root;
            for (const auto& file : two) {
                ASSERT_TRUE(file.status) << file.path;
                const auto name = fs::path(file.path).filename().string();
                const auto folder = fs::path(file.path).parent_path();
                // Recovers the folder's number from the path. "b.jsonl" lies one level deeper, so
                // "p7/nested/b.jsonl" goes up twice to "p7", and dropping the "p" leaves 7.
                const auto number = std::stoi((name == "b.jsonl" ? folder.parent_path() : folder)
                                                  .filename()
                                                  .string()
                                                  .substr(1));
                const std::uint64_t size = name == "b.jsonl"        ? number + 2
                                           : name == "linked.jsonl" ? 1
                                                                    : number + 1;
                EXPECT_EQ(file.status->size, size) << file.path;
                EXPECT_EQ(file.status->isSymlink, name == "linked.jsonl") << file.path;
            }
        }
    }
}

// Folders that hold either files or folders give their files in path order, where a folder
// sorts as its name and a '/' ("p-q/" and "p.r/" before "p/"; in UTF-16 order, U+E000 after
// an emoji); a folder holding both gives its files first.
TEST(LogTreeWalk, FilesComeInPathOrderFolderByFolder) {
    TempDir temp;
    const fs::path root = temp.path() / "root";
    // The bytes '-', '.' and '/' follow each other in ASCII, which puts "p-q/" and "p.r/" before
    // "p/"; '/' also precedes '0', so "q/1/" comes before "q/10/". In UTF-16 an emoji begins with
    // a surrogate below U+E000, although its UTF-8 bytes sort above.
    const std::vector<std::string> inOrder = {
        "p-q/a.jsonl",          "p.r/a.jsonl", "p/z.jsonl",   "p/\xF0\x9F\x98\x80.jsonl",
        "p/\xEE\x80\x80.jsonl", "q/1/b.jsonl", "q/1/c.jsonl", "q/10/a.jsonl"};
    for (const std::string& file : inOrder) {
        fs::create_directories((root / file).parent_path());
        writeFile(root / file, "x");
    }
    fs::create_directories(root / "m/n");
    writeFile(root / "m/n/a.jsonl", "x");
    writeFile(root / "m/z.jsonl", "x"); // beside a folder: comes first
    for (const bool threads : {false, true}) {
        PosixFileAccess files;
        if (threads) {
            files.shareStatusReads(threadParallelFor(2));
        }
        for (int pass = 0; pass < 2; ++pass) { // listings read, then kept
            std::vector<core::FoundFile> found;
            ASSERT_TRUE(files.findFiles(root.string(), ".jsonl", {}, found));
            std::vector<std::string> paths;
            for (const auto& file : found) {
                paths.push_back(file.path.substr(root.string().size() + 1));
            }
            // Plain path order would put "m/n/a.jsonl" first; the files-first rule for mixed
            // folders turns the two round.
            std::vector<std::string> expected = {"m/z.jsonl", "m/n/a.jsonl"};
            expected.insert(expected.end(), inOrder.begin(), inOrder.end());
            EXPECT_EQ(paths, expected) << threads << " " << pass;
        }
    }
}

TEST(LogTreeWalk, AFolderGoneAfterItsListingLeavesItsFilesWithoutStatus) {
    for (const bool threads : {false, true}) {
        TempDir temp;
        const fs::path root = temp.path() / "root";
        fs::create_directories(root / "gone/zz");
        fs::create_directories(root / "stays");
        writeFile(root / "gone/f.jsonl", "1");
        writeFile(root / "gone/zz/x.jsonl", "22");
        writeFile(root / "stays/s.jsonl", "333");
        PosixFileAccess files;
        if (threads) {
            files.shareStatusReads(threadParallelFor(2));
        }
        // The folder goes while the walk is below it, after its files were found.
        const std::string nested = (root / "gone/zz/x.jsonl").string();
        // The admit callback doubles as a hook into the middle of the walk. It acts when the
        // nested file is offered, deletes the whole folder and still admits the file, so both logs
        // below "gone" are results whose files no longer exist.
        const core::FileAccess::Admit removeOnce = [&](const std::string& path) {
            if (path == nested) {
                fs::remove_all(root / "gone");
            }
            return true;
        };
        std::vector<core::FoundFile> found;
        // Losing a folder midway must not fail the walk as a whole.
        ASSERT_TRUE(files.findFiles(root.string(), ".jsonl", removeOnce, found));
        auto lines = describeFound(root.string(), found);
        for (auto& line : lines) {
            // Cuts at the second space, because inodes differ from run to run: "stays/s.jsonl 3
            // 812" becomes "stays/s.jsonl 3", and "gone/f.jsonl no status" becomes "gone/f.jsonl
            // no". This relies on paths without spaces.
            line = line.substr(0, line.find(' ', line.find(' ') + 1)); // path and size only
        }
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<std::string>{"gone/f.jsonl no", "gone/zz/x.jsonl no",
                                                   "stays/s.jsonl 3"}))
            << threads;
    }
}

} // namespace
} // namespace zelk::facilities
