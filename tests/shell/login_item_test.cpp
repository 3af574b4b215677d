#include "temp_dir.hpp"
#include "zelk/shell/login_item.hpp"

#include <gtest/gtest.h>

namespace zelk::shell::testing {
namespace {

class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = (home.path() / "Apps" / "Zelk & Co.app").string();
        std::filesystem::create_directories(program);
        std::filesystem::create_directories(home.path() / "Library");
    }

    LoginItem agent(std::string path) const {
        return LoginItem({LoginItemMode::LaunchAgent, "Zelk", home.path(), std::move(path), {}});
    }

    TempDir home;
    std::string program;
};

TEST_F(LoginItemTest, LaunchAgentTextIsTheTwelveLines) {
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "  <dict>\n"
        "  <key>Label</key>\n"
        "  <string>Zelk</string>\n"
        "  <key>ProgramArguments</key>\n"
        "  <array><string>/Applications/Zelk.app/Contents/MacOS/zelk</string></array>\n"
        "  <key>RunAtLoad</key>\n"
        "  <true/>\n"
        "  </dict>\n"
        "</plist>";
    EXPECT_EQ(launchAgentText("Zelk", {"/Applications/Zelk.app/Contents/MacOS/zelk"}), expected);
    EXPECT_EQ(launchAgentText("Zelk", {"/a", "b"})
                      .find("<array><string>/a</string><string>b</string></array>") !=
                  std::string::npos,
              true);
    EXPECT_EQ(escapeXml("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
}

TEST_F(LoginItemTest, EnableWritesTheAgentAndIsByteIdenticalWhenRepeated) {
    auto item = agent(program);
    EXPECT_EQ(item.entryPath(), home.path() / "Library" / "LaunchAgents" / "Zelk.plist");
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.enable());
    EXPECT_TRUE(item.isEnabled());
    const auto first = readAll(item.entryPath());
    EXPECT_EQ(first, launchAgentText("Zelk", {program}));
    // A path with & stays well-formed.
    EXPECT_NE(
        first.find("<string>" + (home.path() / "Apps").string() + "/Zelk &amp; Co.app</string>"),
        std::string::npos);
    EXPECT_EQ(first.find("& "), std::string::npos);
    ASSERT_TRUE(item.enable());
    EXPECT_EQ(readAll(item.entryPath()), first);
}

TEST_F(LoginItemTest, EnableRewritesAMovedProgramPath) {
    ASSERT_TRUE(agent(program).enable());
    auto moved = (home.path() / "Elsewhere").string();
    std::filesystem::create_directories(moved);
    ASSERT_TRUE(agent(moved).enable());
    EXPECT_EQ(readAll(agent(moved).entryPath()), launchAgentText("Zelk", {moved}));
}

TEST_F(LoginItemTest, DisableRemovesAndSucceedsWhenAbsent) {
    auto item = agent(program);
    EXPECT_TRUE(item.disable()) << "absent: nothing to do";
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library" / "LaunchAgents"));
    ASSERT_TRUE(item.enable());
    ASSERT_TRUE(item.disable());
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
}

TEST_F(LoginItemTest, DeletedByHandReadsAsDisabled) {
    auto item = agent(program);
    ASSERT_TRUE(item.enable());
    std::filesystem::remove(item.entryPath());
    EXPECT_FALSE(item.isEnabled());
}

TEST_F(LoginItemTest, EnableRefusesAMissingOrRelativeProgramPath) {
    struct Case {
        std::string path;
        std::string error;
    };
    const std::string missing = (home.path() / "gone").string();
    for (const auto& c :
         {Case{missing, "app path doesn't exist: " + missing}, Case{"", "app path doesn't exist: "},
          Case{".", "app path is not absolute: ."}}) {
        auto item = agent(c.path);
        auto enabled = item.enable();
        ASSERT_FALSE(enabled) << c.path;
        EXPECT_EQ(enabled.error().message, c.error);
        EXPECT_FALSE(item.isEnabled());
    }
}

TEST_F(LoginItemTest, ATranslocatedCopyIsToldToMoveAndNothingIsWritten) {
    // Where macOS runs a copy started from a quarantined download; it exists while it runs.
    const auto translocated = home.path() / "private/var/folders/q7/x3k/T/AppTranslocation" /
                              "6F1D2C3B-0A9E-4B7D-8C65-2E4F1A0B9C8D/d/Zelk.app/Contents/MacOS/Zelk";
    std::filesystem::create_directories(translocated);
    auto item = agent(translocated.string());
    EXPECT_EQ(item.refusal(), "Move Zelk to Applications to start it at login");
    auto enabled = item.enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message, "Move Zelk to Applications to start it at login");
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library" / "LaunchAgents"));
    // Turning it off still works for an agent an earlier copy left.
    std::filesystem::create_directories(item.entryPath().parent_path());
    touch(item.entryPath(), "old");
    EXPECT_TRUE(item.disable());
    EXPECT_FALSE(item.isEnabled());

    EXPECT_EQ(agent(program).refusal(), std::nullopt);
}

TEST(TranslocatedPath, OnlyTheFolderMacOSRunsQuarantinedCopiesFrom) {
    struct Case {
        const char* path;
        bool translocated;
    };
    for (auto [path, translocated] : {
             Case{"/private/var/folders/q7/x3k/T/AppTranslocation/6F1D/d/Zelk.app/Contents/"
                  "MacOS/Zelk",
                  true},
             Case{"/var/folders/ab/cd/T/AppTranslocation/ID/d/Tools/Zelk.app/Contents/MacOS/Zelk",
                  true},
             Case{"/Applications/Zelk.app/Contents/MacOS/Zelk", false},
             Case{"/Users/me/Downloads/Zelk.app/Contents/MacOS/Zelk", false},
             Case{"/Users/me/AppTranslocation/Zelk.app/Contents/MacOS/Zelk", false},
             Case{"/Users/me/AppTranslocation/x/y/Zelk", false},
             Case{"/Users/me/MyAppTranslocation/x/d/Zelk", false},
             Case{"/T/AppTranslocation//d/Zelk", false},
             Case{"/T/AppTranslocation/x/d", false},
             Case{"", false},
         }) {
        EXPECT_EQ(isTranslocatedPath(path), translocated) << path;
    }
}

TEST_F(LoginItemTest, AgentFolderIsCreatedAloneNotItsParents) {
    std::filesystem::remove(home.path() / "Library");
    auto item = agent(program);
    auto enabled = item.enable();
    ASSERT_FALSE(enabled);
    EXPECT_NE(enabled.error().message.find("LaunchAgents"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library"));
}

TEST_F(LoginItemTest, WriteFailureIsReportedWithThePath) {
    // A file where the folder should be: the agent cannot be created inside it.
    touch(home.path() / "Library" / "LaunchAgents", "not a folder");
    auto item = agent(program);
    auto enabled = item.enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().message,
              "failed to create " + item.entryPath().string() + ": Not a directory");
}

TEST_F(LoginItemTest, AnythingAtThePathCountsAsEnabled) {
    auto item = agent(program);
    std::filesystem::create_directories(item.entryPath().parent_path());
    std::filesystem::create_symlink(home.path() / "nowhere", item.entryPath());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_TRUE(item.disable());
    EXPECT_FALSE(item.isEnabled());
}

TEST(ExecQuoting, QuotesAndEscapesForTheDesktopEntry) {
    struct Case {
        const char* path;
        const char* exec;
    };
    for (auto [path, exec] : {
             Case{"/usr/bin/zelk", R"("/usr/bin/zelk")"},
             Case{"/opt/Zelk & Co/zelk", R"("/opt/Zelk & Co/zelk")"},
             Case{"/opt/a\"b", R"("/opt/a\\"b")"},
             Case{"/opt/$HOME`x`", R"("/opt/\\$HOME\\`x\\`")"},
             Case{"/opt/back\\slash", R"("/opt/back\\\\slash")"},
             Case{"/opt/100%", R"("/opt/100%%")"},
             Case{"/opt/new\nline", R"("/opt/new\nline")"},
         }) {
        EXPECT_EQ(quoteExecArgument(path), exec) << path;
    }
}

TEST(XdgAutostart, WritesTheDesktopEntryUnderTheConfigHome) {
    TempDir home;
    const auto program = (home.path() / "bin" / "zelk & co").string();
    std::filesystem::create_directories(program);
    struct Case {
        std::optional<std::string> configHome;
        std::filesystem::path folder;
    };
    const auto custom = home.path() / "cfg";
    for (const auto& c : {Case{std::nullopt, home.path() / ".config" / "autostart"},
                          Case{"", home.path() / ".config" / "autostart"},
                          Case{"relative/cfg", home.path() / ".config" / "autostart"},
                          Case{custom.string(), custom / "autostart"}}) {
        LoginItem item({LoginItemMode::XdgAutostart, "Zelk", home.path(), program, c.configHome});
        EXPECT_EQ(item.entryPath(), c.folder / "zelk.desktop");
        EXPECT_FALSE(item.isEnabled());
        ASSERT_TRUE(item.enable());
        const auto text = readAll(item.entryPath());
        EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Zelk\nExec=\"" +
                            program + "\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
        ASSERT_TRUE(item.enable());
        EXPECT_EQ(readAll(item.entryPath()), text);
        ASSERT_TRUE(item.disable());
        EXPECT_FALSE(item.isEnabled());
        EXPECT_TRUE(item.disable());
    }
}

TEST(ProgramPath, IsTheCanonicalPathOfThisExecutable) {
    auto path = currentProgramPath();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_TRUE(std::filesystem::path(*path).is_absolute());
    EXPECT_EQ(std::filesystem::canonical(*path).string(), *path);
    EXPECT_NE(path->find("login_item_test"), std::string::npos);
}

} // namespace
} // namespace zelk::shell::testing
