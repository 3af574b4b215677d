#include "sim_shell.hpp"
#include "temp_dir.hpp"
#include "zelk/shell/downloads.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelk::shell::testing {
namespace {

using platform::sim::SimDownload;

TEST(PlainFileName, KeepsOnlyTheLastComponent) {
    struct Case {
        const char* suggested;
        const char* plain;
    };
    for (auto [suggested, plain] : {
             Case{"zelk-usage-2025-06-01.csv", "zelk-usage-2025-06-01.csv"},
             Case{"../../x.csv", "x.csv"},
             Case{"/etc/passwd", "passwd"},
             Case{"", "download"},
             Case{".", "download"},
             Case{"..", "download"},
             Case{"../..", "download"},
             Case{"/", "download"},
             Case{"dir/", "dir"},
             Case{"..\\..\\x.csv", "x.csv"},
             Case{"a/./b.csv", "b.csv"},
             Case{".hidden", ".hidden"},
             Case{"usage 1.csv", "usage 1.csv"},
         }) {
        EXPECT_EQ(plainFileName(suggested), plain) << suggested;
    }
    EXPECT_EQ(plainFileName(std::string("x\0y.csv", 7)), "xy.csv");
}

// downloadPath's path, none for an error.
std::optional<std::filesystem::path> found(const std::filesystem::path& folder,
                                           std::string_view suggestedName) {
    auto path = downloadPath(folder, suggestedName);
    if (!path) {
        return std::nullopt;
    }
    return *path;
}

TEST(DownloadPath, NumbersBeforeTheLastExtensionAndTakesTheFirstFreeName) {
    TempDir folder;
    const auto& dir = folder.path();
    EXPECT_EQ(found(dir, "usage.csv"), dir / "usage.csv");
    touch(dir / "usage.csv");
    EXPECT_EQ(found(dir, "usage.csv"), dir / "usage (1).csv");
    touch(dir / "usage (1).csv");
    EXPECT_EQ(found(dir, "usage.csv"), dir / "usage (2).csv");
    std::filesystem::remove(dir / "usage (1).csv");
    EXPECT_EQ(found(dir, "usage.csv"), dir / "usage (1).csv") << "first free number";

    struct Case {
        const char* existing;
        const char* expected;
    };
    for (auto [existing, expected] :
         {Case{"archive.tar.gz", "archive.tar (1).gz"}, Case{"notes", "notes (1)"},
          Case{".profile", ".profile (1)"}, Case{"trailing.", "trailing (1)."}}) {
        touch(dir / existing);
        EXPECT_EQ(found(dir, existing), dir / expected) << existing;
    }
}

TEST(DownloadPath, HostileNamesStayInTheFolder) {
    TempDir folder;
    const auto& dir = folder.path();
    for (const char* suggested : {"../../x.csv", "/etc/passwd", "", "..", "sub/../../y"}) {
        auto path = found(dir, suggested);
        ASSERT_TRUE(path) << suggested;
        EXPECT_EQ(path->parent_path(), dir) << suggested;
        EXPECT_NE(path->filename(), "..");
    }
    EXPECT_EQ(found(dir, "/etc/passwd"), dir / "passwd");
    EXPECT_EQ(found(dir, ""), dir / "download");
}

TEST(DownloadPath, ADanglingLinkCountsAsTaken) {
    TempDir folder;
    const auto& dir = folder.path();
    std::filesystem::create_symlink(dir / "nowhere" / "target.csv", dir / "usage.csv");
    EXPECT_EQ(found(dir, "usage.csv"), dir / "usage (1).csv");
}

TEST(DownloadPath, AFolderThatCannotBeExaminedFailsAtOnceWithTheReason) {
    TempDir folder;
    // What the user sees in the save dialog: the folder and the system's reason (macOS says
    // "Operation not permitted" for a refused Downloads folder).
    touch(folder.path() / "Downloads"); // a file where the folder should be
    auto refused = downloadPath(folder.path() / "Downloads", "usage.csv");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "cannot look into " + (folder.path() / "Downloads").string() + ": Not a directory");

    auto tooLong = downloadPath(folder.path(), std::string(300, 'x') + ".csv");
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message,
              "cannot look into " + folder.path().string() + ": File name too long");
}

class Downloads : public ::testing::Test {
protected:
    void SetUp() override {
        sim.setDownloadsDir(folder.path());
        ASSERT_TRUE(shell.startUp());
        sim.clearCalls();
    }

    // The dashboard page starts a download; the shell's worker looks into the folder and
    // the answer comes back on the main thread.
    std::shared_ptr<const SimDownload> download(const std::string& name) {
        auto started = sim.simWindow("dashboard")->simWebview().startDownload(name);
        EXPECT_FALSE(started->answered) << "the folder is examined off the main thread";
        shell.worker().waitUntilIdle();
        sim.runPending();
        EXPECT_TRUE(started->answered);
        return started;
    }

    TempDir folder;
    SimPlatform sim;
    Shell shell{sim};
};

TEST_F(Downloads, TheDashboardSavesIntoDownloadsOrTheWorkingDirectory) {
    EXPECT_EQ(download("../usage.csv")->destination, folder.path() / "usage.csv");
    touch(folder.path() / "usage.csv");
    EXPECT_EQ(download("usage.csv")->destination, folder.path() / "usage (1).csv");
    // The popover page starts no downloads.
    auto popover = sim.simWindow("popover")->simWebview().startDownload("usage.csv");
    EXPECT_TRUE(popover->answered);
    EXPECT_EQ(popover->destination, std::nullopt);

    sim.setDownloadsDir(std::nullopt);
    EXPECT_EQ(download("other.csv")->destination, std::filesystem::current_path() / "other.csv");
    for (const auto& call : sim.calls()) {
        EXPECT_EQ(call.rfind("app.askSavePath", 0), std::string::npos) << call;
    }
}

TEST_F(Downloads, AFolderZelkMayNotUseAsksWhereToSaveAndSaysWhy) {
    const auto closed = folder.path() / "Downloads";
    touch(closed);
    sim.setDownloadsDir(closed);
    const auto chosen = folder.path() / "elsewhere.csv";
    sim.setSaveDialogChoice(chosen);
    EXPECT_EQ(download("../zelk-usage.csv")->destination, chosen);
    EXPECT_EQ(sim.calls(),
              (std::vector<std::string>{
                  "app.downloadsDir()",
                  "app.askSavePath(zelk-usage.csv|Zelk could not save "
                  "\"zelk-usage.csv\" in your Downloads folder (cannot look into " +
                      closed.string() + ": Not a directory). Choose where to save it.)",
              }));

    // Cancelling the dialog refuses the download.
    sim.setSaveDialogChoice(std::nullopt);
    EXPECT_EQ(download("zelk-usage.csv")->destination, std::nullopt);
}

} // namespace
} // namespace zelk::shell::testing
