/*
 * Checks the table of tools that allTools returns, along with the lookups and file matching built
 * on it. The table is held against the JSON copy the page uses, entry by entry and in order, so a
 * change to one needs the same change in the other. Further tests pin the stored id texts, the
 * fields of a tool that must be set or empty together, and the rules by which a path counts as a
 * log file.
 */
#include "zelk/core/json.hpp"
#include "zelk/core/tools.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace zelk::core {
namespace {

// The page's copy of the table, which its bundle imports.
Json pageTable() {
    const std::string path = std::string(ZELK_TEST_VECTORS) + "/../../ui/src/model/tools.json";
    std::ifstream in(path, std::ios::binary);
    // An EXPECT, since ASSERT macros cannot be used in a function that returns a value. After a
    // failed open the parse gets empty text and, with exceptions turned off, yields a discarded
    // value, which the caller's is_array check stops on.
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str(), nullptr, false);
}

TEST(ToolTable, ThePageListsTheSameToolsInTheSameOrder) {
    const Json page = pageTable();
    ASSERT_TRUE(page.is_array()) << page;
    const auto tools = allTools();
    // Must be an ASSERT: the loop indexes page by positions taken from tools.
    ASSERT_EQ(page.size(), tools.size()) << page;
    const std::regex colour("#[0-9A-Fa-f]{6}");
    for (std::size_t i = 0; i < tools.size(); ++i) {
        SCOPED_TRACE(tools[i].text);
        // value() throws on anything but an object, so a wrong entry has to end the test here.
        ASSERT_TRUE(page[i].is_object()) << page[i];
        EXPECT_EQ(page[i].value("id", ""), tools[i].text);
        EXPECT_EQ(page[i].value("label", ""), tools[i].label);
        EXPECT_EQ(page[i].value("color", ""), tools[i].color);
        // A missing "logs" key reads as false, so an entry for a tool without log roots may leave
        // it out.
        EXPECT_EQ(page[i].value("logs", false), !tools[i].logRoots.empty());
        EXPECT_TRUE(std::regex_match(page[i].value("color", ""), colour)) << page[i];
    }
}

TEST(ToolTable, IdsAndTheirStoredTexts) {
    // The texts are in every cache and snapshot already written: they never change.
    const std::pair<ToolId, const char*> cases[] = {
        {ToolId::Claude, "claude"},
        {ToolId::Codex, "codex"},
        {ToolId::Cursor, "cursor"},
        {ToolId::Gemini, "gemini"},
    };
    for (const auto& [id, text] : cases) {
        EXPECT_EQ(toText(id), text);
        EXPECT_EQ(toolIdFromText(text), id) << text;
        EXPECT_EQ(toolOf(id).id, id) << text;
    }
    // The lookup is exact: other case, a trailing space or an empty text gives no id.
    for (const char* other : {"", "Claude", "claude ", "Gemini", "qwen"}) {
        EXPECT_FALSE(toolIdFromText(other)) << other;
    }
}

TEST(ToolTable, EveryToolWithLogsHasAParserAndRootsBelowHome) {
    for (const Tool& tool : allTools()) {
        SCOPED_TRACE(tool.text);
        // Parser, file names and roots come together or not at all.
        EXPECT_EQ(tool.parse != nullptr, !tool.logRoots.empty());
        EXPECT_EQ(tool.logFiles.names.empty(), tool.logRoots.empty());
        // Keyed requests imply a parser; a parser without them is fine.
        EXPECT_TRUE(!tool.keyedRequests || tool.parse);
        for (const std::string_view root : tool.logRoots) {
            EXPECT_FALSE(rootComponents(root).empty());
            for (const std::string_view part : rootComponents(root)) {
                EXPECT_TRUE(!part.empty() && part != "." && part != "..") << root;
            }
        }
    }
    EXPECT_EQ(rootComponents(".claude/projects"),
              (std::vector<std::string_view>{".claude", "projects"}));
}

TEST(ToolTable, LogFileMatchesTakeNamesAndFoldersBelowTheRootOnly) {
    constexpr std::string_view jsonl[] = {"*.jsonl"};
    constexpr std::string_view chats[] = {"*.json", "session-*.jsonl"};
    constexpr std::string_view exact[] = {"ui_messages.json"};
    const LogFileMatch anyJsonl{jsonl};
    // The second member names a folder that must occur somewhere between root and file, not
    // necessarily as the direct parent: chats/parent/sub.json matches, while a file called
    // chats.json does not.
    const LogFileMatch inChats{chats, "chats"};
    const LogFileMatch named{exact};
    struct Case {
        const LogFileMatch* match;
        std::string_view root, path;
        bool log;
    } cases[] = {
        {&anyJsonl, "/h/r", "/h/r/a.jsonl", true},
        {&anyJsonl, "/h/r", "/h/r/x/y/z.jsonl", true},
        {&anyJsonl, "/h/r", "/h/r/.jsonl", true}, // "*" stands for nothing as well
        {&anyJsonl, "/h/r", "/h/r/a.json", false},
        {&anyJsonl, "/h/r", "/h/r/a.jsonl.bak", false},
        {&anyJsonl, "/h/r", "/h/rr/a.jsonl", false}, // beside the root, not below it
        {&anyJsonl, "/h/r", "/h/r", false},
        {&anyJsonl, "/", "/a.jsonl", true},
        {&inChats, "/h/tmp", "/h/tmp/p/chats/session-1.json", true},
        {&inChats, "/h/tmp", "/h/tmp/p/chats/session-1.jsonl", true},
        {&inChats, "/h/tmp", "/h/tmp/p/chats/parent/sub.jsonl", false}, // not "session-*"
        {&inChats, "/h/tmp", "/h/tmp/p/chats/parent/sub.json", true},
        {&inChats, "/h/tmp", "/h/tmp/p/logs.json", false},
        {&inChats, "/h/tmp", "/h/tmp/chats.json", false},
        {&inChats, "/h/chats", "/h/chats/a.json", false}, // the folder lies below the root
        {&inChats, "/h/tmp", "/h/tmp/p/mychats/a.json", false},
        {&named, "/h/t", "/h/t/1/ui_messages.json", true},
        {&named, "/h/t", "/h/t/1/old_ui_messages.json", false},
        {&named, "/h/t", "/h/t/1/ui_messages.json.tmp", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isLogFile(*c.match, c.root, c.path), c.log) << c.root << " " << c.path;
    }
    // A suffix is what follows the "*", or the whole name if there is none. It is looser than
    // isLogFile: old_ui_messages.json ends in the suffix of named, yet is no match.
    EXPECT_EQ(logFileSuffixes(anyJsonl), (std::vector<std::string_view>{".jsonl"}));
    EXPECT_EQ(logFileSuffixes(inChats), (std::vector<std::string_view>{".json", ".jsonl"}));
    EXPECT_EQ(logFileSuffixes(named), (std::vector<std::string_view>{"ui_messages.json"}));
}

} // namespace
} // namespace zelk::core
