// zelk's own command line: --version, --help and what it does not know.

#include "../support/run_program.hpp"
#include "../support/temp_dir.hpp"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

using zelk::testing::ProgramRun;
using zelk::testing::runProgram;

ProgramRun zelk(std::vector<std::string> args) {
    return runProgram(ZELK_EXECUTABLE, args);
}

// HEAD of the source tree, or the empty text when git cannot tell.
std::string sourceCommit() {
    FILE* pipe = popen("git -C '" ZELK_SOURCE_DIR "' rev-parse HEAD 2>/dev/null", "r");
    if (!pipe) {
        return "";
    }
    char buffer[128] = {};
    const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    pclose(pipe);
    std::string commit = read ? buffer : "";
    return commit.substr(0, commit.find('\n'));
}

TEST(CommandLineTest, VersionNamesTheProjectVersionAndTheCommitBuilt) {
    const ProgramRun run = zelk({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        run.out, match, std::regex(R"(zelk (\S+) \(commit ([0-9a-f]{12}|unknown)(-dirty)?\)\n)")))
        << run.out;
    EXPECT_EQ(match[1], ZELK_PROJECT_VERSION);
    // Outside a git checkout there is no commit to name.
    const std::string head = sourceCommit();
    EXPECT_EQ(match[2], head.empty() ? "unknown" : head.substr(0, 12));
}

TEST(CommandLineTest, HelpHasALinePerCommandAndOption) {
    const ProgramRun run = zelk({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Each name at the start of its own line, then its explanation after two spaces or more.
    for (const char* name : {"zelk", "zelk report", "zelk --version", "zelk --help", "--web",
                             "--port N", "--since YYYY-MM-DD", "--until YYYY-MM-DD", "--days N",
                             "--by day\\|model\\|project\\|tool", "--json", "--csv"}) {
        EXPECT_TRUE(
            std::regex_search(run.out, std::regex(std::string("(^|\\n)  ") + name + "  +[a-z(]")))
            << name << " in\n"
            << run.out;
    }

    // `zelk report --help` lists the report's options, and its own.
    const ProgramRun report = zelk({"report", "--help"});
    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.out.rfind("usage: zelk report [--since YYYY-MM-DD]", 0), 0u) << report.out;
    for (const char* option : {"--until", "--days", "--by", "--json", "--csv", "--help"}) {
        EXPECT_TRUE(std::regex_search(report.out, std::regex(std::string("\\n  ") + option)))
            << option << " in\n"
            << report.out;
    }
}

TEST(CommandLineTest, AnUnknownCommandPointsToTheHelp) {
    const ProgramRun run = zelk({"frobnicate"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("zelk: unknown command \"frobnicate\"\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("zelk --help"), std::string::npos) << run.err;
}

TEST(CommandLineTest, AProcessSerialNumberFromTheFirstLaunchIsNoArgument) {
    const ProgramRun version = zelk({"-psn_0_1234567", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out.rfind("zelk ", 0), 0u) << version.out;

    const ProgramRun report = zelk({"report", "-psn_0_42", "--help"});
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.out.rfind("usage: zelk report", 0), 0u) << report.out;

    // Only that shape: anything else stays an unknown command.
    const ProgramRun other = zelk({"-psn"});
    EXPECT_EQ(other.status, 2);
    EXPECT_EQ(other.err.rfind("zelk: unknown command \"-psn\"\n", 0), 0u) << other.err;
}

#ifdef ZELK_APP_EXECUTABLE
// `zelk` alone becomes the application, found where it is installed or beside zelk; "--port"
// without its number makes the application answer without starting anything.
TEST(CommandLineTest, WithoutACommandZelkBecomesTheApplicationInstalledOrBesideIt) {
    namespace fs = std::filesystem;
    const zelk::testing::TempDir dir;
    const fs::path installed = dir.path() / "installed";
    const fs::path alone = dir.path() / "alone";
    fs::create_directories(installed / "bin");
    fs::create_directories(installed / "libexec" / "zelk");
    fs::create_directories(alone);
    fs::copy_file(ZELK_EXECUTABLE, installed / "bin" / "zelk");
    fs::create_symlink(ZELK_APP_EXECUTABLE, installed / "libexec" / "zelk" / "zelk-app");
    fs::copy_file(ZELK_EXECUTABLE, alone / "zelk");

    for (const std::string& program :
         {std::string(ZELK_EXECUTABLE), (installed / "bin" / "zelk").string()}) {
        const ProgramRun run = runProgram(program, {"--port"});
        EXPECT_EQ(run.status, 2) << program << ": " << run.err;
        EXPECT_EQ(run.err.rfind("zelk: --port needs a number\n", 0), 0u)
            << program << ": " << run.err;
    }

    const ProgramRun missing = runProgram((alone / "zelk").string(), {"--port"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.rfind("zelk: cannot start the application (", 0), 0u) << missing.err;
    EXPECT_NE(missing.err.find((alone / "zelk-app").string()), std::string::npos) << missing.err;
}
#endif

} // namespace
