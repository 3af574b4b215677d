// zelk's own command line: --version, --help and what it does not know.

#include "../support/run_program.hpp"

#include <cstdio>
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

} // namespace
