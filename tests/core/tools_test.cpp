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
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str(), nullptr, false);
}

TEST(ToolTable, ThePageListsTheSameToolsInTheSameOrder) {
    const Json page = pageTable();
    ASSERT_TRUE(page.is_array()) << page;
    const auto tools = allTools();
    ASSERT_EQ(page.size(), tools.size()) << page;
    const std::regex colour("#[0-9A-Fa-f]{6}");
    for (std::size_t i = 0; i < tools.size(); ++i) {
        SCOPED_TRACE(tools[i].text);
        ASSERT_TRUE(page[i].is_object()) << page[i];
        EXPECT_EQ(page[i].value("id", ""), tools[i].text);
        EXPECT_EQ(page[i].value("label", ""), tools[i].label);
        EXPECT_TRUE(std::regex_match(page[i].value("color", ""), colour)) << page[i];
    }
}

TEST(ToolTable, IdsAndTheirStoredTexts) {
    // The texts are in every cache and snapshot already written: they never change.
    const std::pair<ToolId, const char*> cases[] = {
        {ToolId::Claude, "claude"},
        {ToolId::Codex, "codex"},
        {ToolId::Cursor, "cursor"},
    };
    for (const auto& [id, text] : cases) {
        EXPECT_EQ(toText(id), text);
        EXPECT_EQ(toolIdFromText(text), id) << text;
        EXPECT_EQ(toolOf(id).id, id) << text;
    }
    for (const char* other : {"", "Claude", "claude ", "gemini"}) {
        EXPECT_FALSE(toolIdFromText(other)) << other;
    }
}

TEST(ToolTable, EveryToolWithLogsHasAParserAndRootsBelowHome) {
    for (const Tool& tool : allTools()) {
        SCOPED_TRACE(tool.text);
        EXPECT_EQ(tool.parse != nullptr, !tool.logRoots.empty());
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

} // namespace
} // namespace zelk::core
