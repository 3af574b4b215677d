#include "../support/price_fixture.hpp"
#include "zelk/core/price_catalogue.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

const std::nullopt_t absent = std::nullopt;

std::string fixture() {
    return testing::readPriceFixture(std::string(ZELK_TEST_FIXTURES) + "/litellm_prices.json");
}

TEST(ReadPriceCatalogue, KeepsThePricingFieldsOfChatModelsOnly) {
    auto read = readPriceCatalogue(fixture(), CatalogueModels::ChatOnly);
    ASSERT_TRUE(read) << read.error().message;
    std::vector<std::string> ids;
    for (const auto& [id, fields] : read->models.items()) {
        ids.push_back(id);
    }
    // Out: "sample_spec" (its mode is a description), the embedding model, the entry without
    // prices and the fallback rules.
    EXPECT_EQ(ids, (std::vector<std::string>{"azure/gpt-5.1-codex", "claude-sonnet-4-5",
                                             "command-r-plus", "deepseek/deepseek-v4-pro",
                                             "fixture-two-tier", "gpt-5.1-codex"}));
    EXPECT_EQ(read->models.at("gpt-5.1-codex"), Json::parse(R"({
        "cache_read_input_token_cost": 1.25e-07, "input_cost_per_token": 1.25e-06,
        "litellm_provider": "openai", "mode": "responses", "output_cost_per_token": 1e-05})"));
    EXPECT_TRUE(read->about.is_null());

    auto all = readPriceCatalogue(fixture(), CatalogueModels::All);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->models.contains("gemini-embedding-001"));
    EXPECT_FALSE(all->models.contains("github_copilot/gpt-5"));
}

TEST(ReadPriceCatalogue, RefusesWhatIsNoPriceList) {
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"not JSON", "{\"a\": ", "the price list is not JSON"},
        {"empty", "", "the price list is not JSON"},
        {"not an object", "[{\"mode\": \"chat\"}]", "the price list is not a JSON object"},
        {"no priced chat model", R"({"m": {"mode": "chat"}, "_about": {"date": "x"}})",
         "the price list holds no priced model"},
        {"nested too deep", "{\"m\": " + std::string(40, '[') + std::string(40, ']') + "}",
         "the price list nests deeper than 32 levels"},
    };
    for (const auto& c : cases) {
        auto read = readPriceCatalogue(c.text, CatalogueModels::ChatOnly);
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().message, c.error) << c.what;
    }
}

TEST(ReadPriceCatalogue, TheSavedFormReadsBackTheSame) {
    auto read = readPriceCatalogue(fixture(), CatalogueModels::ChatOnly);
    ASSERT_TRUE(read);
    read->about =
        Json{{"source", "https://example/prices.json"}, {"downloaded", "2026-12-16T08:00:00.000Z"}};
    auto again = readPriceCatalogue(writePriceCatalogue(*read), CatalogueModels::ChatOnly);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->models, read->models);
    EXPECT_EQ(again->about, read->about);
}

TEST(PriceFromCatalogueEntry, ReadsOneHourAndTieredRates) {
    auto read = readPriceCatalogue(fixture(), CatalogueModels::ChatOnly);
    ASSERT_TRUE(read);
    EXPECT_EQ(priceFromCatalogueEntry(read->models.at("claude-sonnet-4-5")),
              (ModelPrice{3e-6,
                          1.5e-5,
                          3.75e-6,
                          3e-7,
                          "anthropic",
                          6e-6,
                          {{200000, 6e-6, 2.25e-5, 7.5e-6, 1.2e-5, 6e-7}}}));
    // The priority rate above 272K is no tier rate.
    EXPECT_EQ(priceFromCatalogueEntry(read->models.at("fixture-two-tier")),
              (ModelPrice{1e-6,
                          4e-6,
                          absent,
                          1e-7,
                          "openai",
                          absent,
                          {{200000, 2e-6, 6e-6, absent, absent, 2e-7},
                           {272000, 4e-6, 8e-6, absent, absent, 4e-7}}}));
    EXPECT_EQ(priceFromCatalogueEntry(read->models.at("command-r-plus")),
              (ModelPrice{2.5e-6, 1e-5, absent, absent, "cohere_chat"}));
}

TEST(PriceTable, PrefixedIdsPriceTheirBareFormWhenNothingListsIt) {
    const Json snapshot = Json::parse(R"({
        "gpt-x": {"litellm_provider": "openai", "input_cost_per_token": 1},
        "old/only-here": {"litellm_provider": "old", "input_cost_per_token": 9}})");
    const Json download = Json::parse(R"({
        "azure/gpt-x": {"litellm_provider": "azure", "input_cost_per_token": 2},
        "gemini/gemini-y": {"litellm_provider": "gemini", "input_cost_per_token": 3},
        "aaa/gemini-y": {"litellm_provider": "aaa-reseller", "input_cost_per_token": 4},
        "openrouter/vendor/z": {"litellm_provider": "openrouter", "input_cost_per_token": 5},
        "new/only-here": {"litellm_provider": "new", "input_cost_per_token": 6}})");
    const PriceCatalogue table = priceTable({&snapshot, &download});
    const auto input = [&](const char* id) -> std::optional<double> {
        auto it = table.find(id);
        return it == table.end() ? std::nullopt : it->second.input_cost_per_token;
    };
    EXPECT_EQ(input("gpt-x"), 1.0) << "a listed id is never taken by a prefixed one";
    EXPECT_EQ(input("azure/gpt-x"), 2.0);
    EXPECT_EQ(input("gemini-y"), 3.0) << "the provider's own prefix wins over a reseller's";
    EXPECT_EQ(input("vendor/z"), 5.0) << "only the first part goes";
    EXPECT_EQ(input("z"), std::nullopt);
    EXPECT_EQ(input("only-here"), 6.0) << "the later layer wins";
}

TEST(BuiltinSnapshot, ReadsAndSaysWhereItCameFrom) {
    const TrimmedCatalogue& snapshot = builtinPriceSnapshot();
    ASSERT_FALSE(snapshot.models.empty());
    EXPECT_EQ(snapshot.about.at("commit"), "00035b69f416be24e2e323c13198d9b7d2d1bdf9");
    EXPECT_EQ(snapshot.about.at("date"), "2026-12-16");
    EXPECT_NE(snapshot.about.at("license").get<std::string>().find("MIT License"),
              std::string::npos);
    EXPECT_EQ(builtinPriceCatalogue().size(), snapshot.models.size());
}

} // namespace
} // namespace zelk::core
