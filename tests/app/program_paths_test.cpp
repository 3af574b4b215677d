// Where zelk and zelk-app find each other: installed (bin/ and libexec/zelk/) or side by side.

#include "../support/temp_dir.hpp"
#include "program_paths.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zelk::app::appProgramCandidates;
using zelk::app::commandProgramFor;

// Creates an executable file together with its parent folders. The mode matters, as a `zelk`
// without execute permission is not accepted as the command.
void makeProgram(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), 0755);
}

TEST(ProgramPathsTest, TheApplicationIsLookedForInstalledThenBesideTheCommand) {
    // The order is the order of search, and the paths are compared as text, so the `..` stays
    // unresolved.
    EXPECT_EQ(appProgramCandidates("/usr/bin/zelk"),
              (std::vector<std::string>{"/usr/bin/../libexec/zelk/zelk-app", "/usr/bin/zelk-app"}));
}

TEST(ProgramPathsTest, ALoginItemStartsTheCommandBelongingToTheApplication) {
    const zelk::testing::TempDir dir;
    const fs::path root = dir.path();
    makeProgram(root / "usr/bin/zelk");
    makeProgram(root / "usr/libexec/zelk/zelk-app");
    makeProgram(root / "build/zelk");
    makeProgram(root / "build/zelk-app");
    makeProgram(root / "lone/zelk-app");
    fs::create_directories(root / "plain");
    std::ofstream(root / "plain/zelk") << "not a program\n"; // not executable
    makeProgram(root / "plain/zelk-app");

    struct Case {
        fs::path app;
        fs::path expected;
    };
    // In the first two layouts a usable `zelk` is found. The last two fall back to the application
    // itself: `lone` has no `zelk`, and the one in `plain` is not executable.
    const std::vector<Case> cases = {
        {root / "usr/libexec/zelk/zelk-app", root / "usr/bin/zelk"},
        {root / "build/zelk-app", root / "build/zelk"},
        {root / "lone/zelk-app", root / "lone/zelk-app"},
        {root / "plain/zelk-app", root / "plain/zelk-app"},
    };
    for (const Case& c : cases) {
        // Compared as text too, so the installed case has to give `usr/bin/zelk` without any `..`
        // in it.
        EXPECT_EQ(commandProgramFor(c.app.string()), c.expected.string()) << c.app;
    }
}

} // namespace
