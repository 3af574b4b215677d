#include "../support/price_fixture.hpp"
#include "zelk/core/prices.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace zelk::core {
namespace {

// One Claude Code request with these counts; prices do not depend on its time.
constexpr auto& record = testing::request;

// Every model the table priced before it came from the catalogue snapshot.
TEST(BuiltinTable, EveryModelPricedBeforeStaysPriced) {
    const char* const before[] = {
        "chatgpt-4o-latest",
        "chatgpt-image-latest",
        "claude-3-7-sonnet-20250219",
        "claude-3-haiku-20240307",
        "claude-3-opus-20240229",
        "claude-4-opus-20250514",
        "claude-4-sonnet-20250514",
        "claude-fable-5",
        "claude-haiku-4-5",
        "claude-haiku-4-5-20251001",
        "claude-opus-4-1",
        "claude-opus-4-1-20250805",
        "claude-opus-4-20250514",
        "claude-opus-4-5",
        "claude-opus-4-5-20251101",
        "claude-opus-4-6",
        "claude-opus-4-6-20260205",
        "claude-opus-4-7",
        "claude-opus-4-7-20260416",
        "claude-opus-4-8",
        "claude-sonnet-4-20250514",
        "claude-sonnet-4-5",
        "claude-sonnet-4-5-20250929",
        "claude-sonnet-4-6",
        "claude-sonnet-5",
        "codex-mini-latest",
        "ft:gpt-3.5-turbo",
        "ft:gpt-3.5-turbo-0125",
        "ft:gpt-3.5-turbo-0613",
        "ft:gpt-3.5-turbo-1106",
        "ft:gpt-4-0613",
        "ft:gpt-4.1-2025-04-14",
        "ft:gpt-4.1-mini-2025-04-14",
        "ft:gpt-4.1-nano-2025-04-14",
        "ft:gpt-4o-2024-08-06",
        "ft:gpt-4o-2024-11-20",
        "ft:gpt-4o-mini-2024-07-18",
        "ft:o4-mini-2025-04-16",
        "gpt-3.5-turbo",
        "gpt-3.5-turbo-0125",
        "gpt-3.5-turbo-1106",
        "gpt-3.5-turbo-16k",
        "gpt-4",
        "gpt-4-0125-preview",
        "gpt-4-0314",
        "gpt-4-0613",
        "gpt-4-1106-preview",
        "gpt-4-turbo",
        "gpt-4-turbo-2024-04-09",
        "gpt-4-turbo-preview",
        "gpt-4.1",
        "gpt-4.1-2025-04-14",
        "gpt-4.1-mini",
        "gpt-4.1-mini-2025-04-14",
        "gpt-4.1-nano",
        "gpt-4.1-nano-2025-04-14",
        "gpt-4o",
        "gpt-4o-2024-05-13",
        "gpt-4o-2024-08-06",
        "gpt-4o-2024-11-20",
        "gpt-4o-audio-preview",
        "gpt-4o-audio-preview-2024-12-17",
        "gpt-4o-audio-preview-2025-06-03",
        "gpt-4o-mini",
        "gpt-4o-mini-2024-07-18",
        "gpt-4o-mini-audio-preview",
        "gpt-4o-mini-audio-preview-2024-12-17",
        "gpt-4o-mini-realtime-preview",
        "gpt-4o-mini-realtime-preview-2024-12-17",
        "gpt-4o-mini-search-preview",
        "gpt-4o-mini-search-preview-2025-03-11",
        "gpt-4o-mini-transcribe",
        "gpt-4o-mini-transcribe-2025-03-20",
        "gpt-4o-mini-transcribe-2025-12-15",
        "gpt-4o-mini-tts",
        "gpt-4o-mini-tts-2025-03-20",
        "gpt-4o-mini-tts-2025-12-15",
        "gpt-4o-realtime-preview",
        "gpt-4o-realtime-preview-2024-12-17",
        "gpt-4o-realtime-preview-2025-06-03",
        "gpt-4o-search-preview",
        "gpt-4o-search-preview-2025-03-11",
        "gpt-4o-transcribe",
        "gpt-4o-transcribe-diarize",
        "gpt-5",
        "gpt-5-2025-08-07",
        "gpt-5-chat",
        "gpt-5-chat-latest",
        "gpt-5-codex",
        "gpt-5-mini",
        "gpt-5-mini-2025-08-07",
        "gpt-5-nano",
        "gpt-5-nano-2025-08-07",
        "gpt-5-pro",
        "gpt-5-pro-2025-10-06",
        "gpt-5-search-api",
        "gpt-5-search-api-2025-10-14",
        "gpt-5.1",
        "gpt-5.1-2025-11-13",
        "gpt-5.1-chat-latest",
        "gpt-5.1-codex",
        "gpt-5.1-codex-max",
        "gpt-5.1-codex-mini",
        "gpt-5.2",
        "gpt-5.2-2025-12-11",
        "gpt-5.2-chat-latest",
        "gpt-5.2-codex",
        "gpt-5.2-pro",
        "gpt-5.2-pro-2025-12-11",
        "gpt-5.3-chat-latest",
        "gpt-5.3-codex",
        "gpt-5.4",
        "gpt-5.4-2026-03-05",
        "gpt-5.4-mini",
        "gpt-5.4-mini-2026-03-17",
        "gpt-5.4-nano",
        "gpt-5.4-nano-2026-03-17",
        "gpt-5.4-pro",
        "gpt-5.4-pro-2026-03-05",
        "gpt-5.5",
        "gpt-5.5-2026-04-23",
        "gpt-5.5-pro",
        "gpt-5.5-pro-2026-04-23",
        "gpt-audio",
        "gpt-audio-1.5",
        "gpt-audio-2025-08-28",
        "gpt-audio-mini",
        "gpt-audio-mini-2025-10-06",
        "gpt-audio-mini-2025-12-15",
        "gpt-image-1",
        "gpt-image-1-mini",
        "gpt-image-1.5",
        "gpt-image-1.5-2025-12-16",
        "gpt-image-2",
        "gpt-image-2-2026-04-21",
        "gpt-realtime",
        "gpt-realtime-1.5",
        "gpt-realtime-2",
        "gpt-realtime-2025-08-28",
        "gpt-realtime-mini",
        "gpt-realtime-mini-2025-10-06",
        "gpt-realtime-mini-2025-12-15",
        "o1",
        "o1-2024-12-17",
        "o1-pro",
        "o1-pro-2025-03-19",
        "o3",
        "o3-2025-04-16",
        "o3-deep-research",
        "o3-deep-research-2025-06-26",
        "o3-mini",
        "o3-mini-2025-01-31",
        "o3-pro",
        "o3-pro-2025-06-10",
        "o4-mini",
        "o4-mini-2025-04-16",
        "o4-mini-deep-research",
        "o4-mini-deep-research-2025-06-26",
        "text-embedding-3-large",
        "text-embedding-3-small",
        "text-embedding-ada-002",
        "text-embedding-ada-002-v2",
    };
    const PriceCatalogue& table = builtinPriceCatalogue();
    for (const char* id : before) {
        const auto it = table.find(id);
        ASSERT_NE(it, table.end()) << id;
        EXPECT_TRUE(it->second.provider == "anthropic" || it->second.provider == "openai") << id;
    }
}

// The models of the day: every current Claude, the GPT-5 family Codex runs, the o-series and
// Gemini, long-context tiers included.
TEST(BuiltinTable, KnowsTheModelsOfTheDayWithTheirLongContextRates) {
    const PriceCatalogue& table = builtinPriceCatalogue();
    for (const char* id : {"claude-opus-4-8",
                           "claude-fable-5",
                           "claude-sonnet-5",
                           "claude-haiku-4-5",
                           "gpt-5.5",
                           "gpt-5.6",
                           "gpt-5.6-sol",
                           "gpt-5.6-terra",
                           "gpt-5.6-luna",
                           "gpt-5.3-codex",
                           "gpt-5.2-codex",
                           "gpt-5.1-codex-max",
                           "gpt-5.1-codex-mini",
                           "o3",
                           "o4-mini",
                           "gemini-2.5-pro",
                           "gemini-2.5-flash",
                           "gemini-2.5-flash-lite",
                           "gemini-3-pro-preview",
                           "gemini-3-flash-preview",
                           "gemini-3.1-pro-preview",
                           "gemini-3.1-flash-lite",
                           "gemini-3.5-flash",
                           "gemini/gemini-3.5-flash"}) {
        EXPECT_TRUE(table.contains(id)) << id;
    }
    const std::nullopt_t absent = std::nullopt;
    const struct {
        const char* id;
        std::optional<double> oneHourWrite;
        std::vector<PriceTier> tiers;
    } rows[] = {
        {"claude-sonnet-4-5", 6e-6, {{200000, 6e-6, 2.25e-5, 7.5e-6, 1.2e-5, 6e-7}}},
        {"claude-sonnet-4-20250514", 6e-6, {{200000, 6e-6, 2.25e-5, 7.5e-6, absent, 6e-7}}},
        {"claude-4-sonnet-20250514", absent, {{200000, 6e-6, 2.25e-5, 7.5e-6, absent, 6e-7}}},
        {"claude-opus-4-8", 1e-5, {}},
        {"claude-haiku-4-5-20251001", 2e-6, {}},
        {"gpt-5.5", absent, {{272000, 1e-5, 4.5e-5, absent, absent, 1e-6}}},
        {"gpt-5.4-pro", absent, {{272000, 6e-5, 2.7e-4, absent, absent, 6e-6}}},
        {"gpt-5.3-codex", absent, {}},
        {"gemini-2.5-pro", absent, {{200000, 2.5e-6, 1.5e-5, 2.5e-7, absent, 2.5e-7}}},
        {"gemini/gemini-3.1-pro-preview", absent, {{200000, 4e-6, 1.8e-5, absent, absent, 4e-7}}},
    };
    for (const auto& row : rows) {
        const auto it = table.find(row.id);
        ASSERT_NE(it, table.end()) << row.id;
        EXPECT_EQ(it->second.cache_creation_input_token_cost_above_1hr, row.oneHourWrite) << row.id;
        EXPECT_EQ(it->second.tiers, row.tiers) << row.id;
    }
}

TEST(BuiltinTable, RowsAsListed) {
    const std::nullopt_t absent = std::nullopt;
    const struct {
        const char* id;
        ModelPrice price;
    } rows[] = {
        {"claude-sonnet-4-5-20250929", {3e-6, 1.5e-5, 3.75e-6, 3e-7, "anthropic"}},
        {"claude-3-7-sonnet-20250219", {3e-6, 1.5e-5, 3.75e-6, 3e-7, "anthropic"}},
        {"claude-3-haiku-20240307", {2.5e-7, 1.25e-6, 3e-7, 3e-8, "anthropic"}},
        {"claude-opus-4-1", {1.5e-5, 7.5e-5, 1.875e-5, 1.5e-6, "anthropic"}},
        {"claude-fable-5", {1e-5, 5e-5, 1.25e-5, 1e-6, "anthropic"}},
        {"claude-haiku-4-5-20251001", {1e-6, 5e-6, 1.25e-6, 1e-7, "anthropic"}},
        {"claude-opus-4-8", {5e-6, 2.5e-5, 6.25e-6, 5e-7, "anthropic"}},
        {"claude-sonnet-5", {2e-6, 1e-5, 2.5e-6, 2e-7, "anthropic"}},
        {"chatgpt-4o-latest", {5e-6, 1.5e-5, absent, absent, "openai"}},
        {"gpt-image-1", {5e-6, absent, absent, 1.25e-6, "openai"}},
        {"codex-mini-latest", {1.5e-6, 6e-6, absent, 3.75e-7, "openai"}},
        {"ft:gpt-3.5-turbo-1106", {3e-6, 6e-6, absent, absent, "openai"}},
        {"ft:gpt-4o-2024-11-20", {3.75e-6, 1.5e-5, 1.875e-6, absent, "openai"}},
        {"ft:o4-mini-2025-04-16", {4e-6, 1.6e-5, absent, 1e-6, "openai"}},
        {"gpt-4o-audio-preview-2025-06-03", {2.5e-6, 1e-5, absent, absent, "openai"}},
        {"gpt-5-codex", {1.25e-6, 1e-5, absent, 1.25e-7, "openai"}},
        {"gpt-5.1-codex-mini", {2.5e-7, 2e-6, absent, 2.5e-8, "openai"}},
        {"gpt-5-nano", {5e-8, 4e-7, absent, 5e-9, "openai"}},
        {"gpt-5.2-pro-2025-12-11", {2.1e-5, 1.68e-4, absent, absent, "openai"}},
        {"gpt-5.3-codex", {1.75e-6, 1.4e-5, absent, 1.75e-7, "openai"}},
        {"gpt-5.5-pro-2026-04-23", {3e-5, 1.8e-4, absent, 3e-6, "openai"}},
        {"gpt-image-1-mini", {2e-6, absent, absent, 2e-7, "openai"}},
        {"gpt-realtime-mini", {6e-7, 2.4e-6, absent, absent, "openai"}},
        {"gpt-realtime-mini-2025-12-15", {6e-7, 2.4e-6, absent, 6e-8, "openai"}},
        {"o1-pro-2025-03-19", {1.5e-4, 6e-4, absent, absent, "openai"}},
        {"o4-mini", {1.1e-6, 4.4e-6, absent, 2.75e-7, "openai"}},
        {"text-embedding-3-small", {2e-8, 0.0, absent, absent, "openai"}},
        {"text-embedding-ada-002-v2", {1e-7, 0.0, absent, absent, "openai"}},
    };
    const PriceCatalogue& table = builtinPriceCatalogue();
    for (const auto& row : rows) {
        const auto it = table.find(row.id);
        ASSERT_NE(it, table.end()) << row.id;
        const ModelPrice& price = it->second;
        EXPECT_EQ(price.input_cost_per_token, row.price.input_cost_per_token) << row.id;
        EXPECT_EQ(price.output_cost_per_token, row.price.output_cost_per_token) << row.id;
        EXPECT_EQ(price.cache_creation_input_token_cost, row.price.cache_creation_input_token_cost)
            << row.id;
        EXPECT_EQ(price.cache_read_input_token_cost, row.price.cache_read_input_token_cost)
            << row.id;
        EXPECT_EQ(price.provider, row.price.provider) << row.id;
    }
}

TEST(Lookup, ThreeStepsFromTheIdAsGiven) {
    const struct {
        const char* asked;
        const char* found; // nullptr: unpriced
    } cases[] = {
        {"claude-sonnet-4-5-20250929", "claude-sonnet-4-5-20250929"},
        {"o3-mini-2025-01-31", "o3-mini-2025-01-31"},
        {"claude-sonnet-4-6-20250929", "claude-sonnet-4-6"}, // date dropped
        {"gpt-4o-latest", "gpt-4o"},                         // "-latest" dropped
        {"codex-mini-latest", "codex-mini-latest"},          // found as written
        {"claude-sonnet-4-6-202509291", nullptr},            // nine digits
        {"claude-sonnet-4-6-2025092", nullptr},              // seven digits
        {"gpt-4o-20240513-latest", nullptr},                 // keeps its date
        {"gpt-5-latest-20250101", nullptr},                  // keeps "-latest"
        {"claude-haiku-4-5-20251001-latest", "claude-haiku-4-5-20251001"},
        {"CLAUDE-SONNET-4-5", nullptr},
        {"unknown", nullptr},
        {"", nullptr},
        {"-20250101", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<ModelPrice> price = lookupPrice(builtinPriceCatalogue(), c.asked);
        if (c.found == nullptr) {
            EXPECT_FALSE(price) << c.asked;
        } else {
            ASSERT_TRUE(price) << c.asked;
            EXPECT_EQ(*price, builtinPriceCatalogue().at(c.found)) << c.asked;
        }
    }
}

TEST(Lookup, DerivedFormsComeFromTheIdAsGivenNotFromEachOther) {
    // Only "gpt-x" is listed: "gpt-x-20250101-latest" would need both steps at once.
    PriceCatalogue table{{"gpt-x", ModelPrice{1e-6, 2e-6, std::nullopt, std::nullopt, "openai"}}};
    EXPECT_FALSE(lookupPrice(table, "gpt-x-20250101-latest"));
    EXPECT_FALSE(lookupPrice(table, "gpt-x-latest-20250101"));
    EXPECT_TRUE(lookupPrice(table, "gpt-x-20250101"));
    EXPECT_TRUE(lookupPrice(table, "gpt-x-latest"));
}

TEST(EventCost, WorkedExamplesAreExact) {
    const PriceCatalogue& table = builtinPriceCatalogue();
    EXPECT_EQ(eventCost(table, record("claude-sonnet-4-5-20250929", 1000, 500, 10000, 4000, 20000)),
              0.063);
    EXPECT_EQ(eventCost(table, record("gpt-5-codex", 10000, 1000, 0, std::nullopt, 8000)), 0.0135);
    EXPECT_EQ(eventCost(table, record("gpt-4o-2024-05-13", 1000, 100, 0, std::nullopt, 400)),
              0.0047);
}

TEST(EventCost, Formulas) {
    const ModelPrice third{2e-6, 8e-6, std::nullopt, std::nullopt, "mistral"};
    const PriceCatalogue table = [&] {
        PriceCatalogue t = builtinPriceCatalogue();
        t.emplace("third-party", third);
        t.emplace("free", ModelPrice{0.0, 0.0, 0.0, 0.0, "anthropic"});
        t.emplace("blank",
                  ModelPrice{std::nullopt, std::nullopt, std::nullopt, std::nullopt, "anthropic"});
        return t;
    }();
    const struct {
        const char* what;
        UsageEvent event;
        std::optional<double> cost;
    } cases[] = {
        {"openai: cached beyond input pays no input, full cache-read price, writes free",
         record("gpt-5-codex", 1000, 0, 5000, std::nullopt, 3000), 3000 * 1.25e-7},
        {"anthropic: one-hour writes above all writes give a negative standard term",
         record("claude-sonnet-4-5", 0, 0, 1000, 3000, 0), 0.0 + -2000 * 3.75e-6 + 3000 * 3e-6 * 2},
        {"third provider: cache prices filled from input, anthropic formula",
         record("third-party", 100, 10, 1000, 400, 2000),
         100 * 2e-6 + 600 * (2e-6 * 1.25) + 400 * 2e-6 * 2 + 2000 * (2e-6 * 0.1) + 10 * 8e-6},
        {"one-hour writes at twice input whatever the cache-write price",
         record("claude-opus-4-1", 0, 0, 100, 100, 0), 0.0 + 0 * 1.875e-5 + 100 * 1.5e-5 * 2},
        {"absent one-hour count is 0", record("claude-haiku-4-5", 0, 0, 100, std::nullopt, 0),
         0.0 + 100 * 1.25e-6 + 0 * 1e-6 * 2},
        {"embedding output priced at 0", record("text-embedding-3-small", 1000, 1000, 0, 0, 0),
         1000 * 2e-8},
        {"priced at exactly 0", record("free", 10, 10, 10, 0, 10), 0.0},
        {"absent input and output prices count as 0", record("blank", 10, 10, 10, 0, 10), 0.0},
        {"unpriced model", record("unknown", 10, 10, 0, 0, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eventCost(table, c.event), c.cost) << c.what;
    }
}

TEST(EventCost, ExplicitRatesWinAndTiersGoByThePromptOfEachRequest) {
    const std::nullopt_t absent = std::nullopt;
    PriceCatalogue table;
    // Rates of its own, none at the fixed ratios; the tier lists only an input rate.
    table.emplace("own-rates", ModelPrice{1e-6,
                                          2e-6,
                                          1.5e-6,
                                          2e-7,
                                          "anthropic",
                                          3e-6,
                                          {{1000, 4e-6, absent, absent, absent, absent}}});
    // No cache rates at all: the ratios follow the input rate in effect.
    table.emplace("ratios", ModelPrice{1e-6,
                                       2e-6,
                                       absent,
                                       absent,
                                       "anthropic",
                                       absent,
                                       {{1000, 4e-6, absent, absent, absent, absent}}});
    table.emplace(
        "openai-tiered",
        ModelPrice{
            1e-6, 2e-6, absent, 1e-7, "openai", absent, {{100, 3e-6, 5e-6, absent, absent, 3e-7}}});
    const struct {
        const char* what;
        UsageEvent event;
        double cost;
    } cases[] = {
        // 500 × 1e-6 + 200 × 1.5e-6 + 300 × 2e-7 + 10 × 2e-6
        {"prompt 500 + 300 + 200 = 1,000 is not above the tier",
         record("own-rates", 500, 10, 200, 0, 300), 0.00088},
        // 501 × 4e-6 + 200 × 1.5e-6 + 300 × 2e-7 + 10 × 2e-6
        {"above it, the tier's input rate and the entry's own rates for the rest",
         record("own-rates", 501, 10, 200, 0, 300), 0.002384},
        // 400 × 1e-6 + 100 × 1.5e-6 + 100 one-hour writes × 3e-6 + 300 × 2e-7
        {"one-hour writes at the entry's one-hour rate", record("own-rates", 400, 0, 200, 100, 300),
         0.00091},
        // 501 × 4e-6 + 100 × (4e-6 × 1.25) + 100 × 4e-6 × 2 + 300 × (4e-6 × 0.1)
        {"ratios of the tier's input rate", record("ratios", 501, 0, 200, 100, 300), 0.003424},
        // 50 × 1e-6 + 50 × 1e-7 + 10 × 2e-6: the OpenAI prompt is its input, cached included
        {"openai: 100 input tokens with 50 cached stay below a 100-token tier",
         record("openai-tiered", 100, 10, 0, absent, 50), 0.000075},
        // 51 × 3e-6 + 50 × 3e-7 + 10 × 5e-6
        {"openai: 101 input tokens take the tier", record("openai-tiered", 101, 10, 0, absent, 50),
         0.000218},
    };
    for (const auto& c : cases) {
        const auto cost = eventCost(table, c.event);
        ASSERT_TRUE(cost) << c.what;
        EXPECT_DOUBLE_EQ(*cost, c.cost) << c.what;
    }
}

TEST(TableInUse, SwappedWholeAndRestored) {
    EXPECT_EQ(currentPriceCatalogue()->size(), builtinPriceCatalogue().size());
    auto replacement = std::make_shared<PriceCatalogue>();
    replacement->emplace("only-model", ModelPrice{1e-6, 1e-6, std::nullopt, std::nullopt, "x"});
    setPriceCatalogue(replacement);
    EXPECT_TRUE(lookupPrice("only-model"));
    EXPECT_FALSE(lookupPrice("gpt-5"));
    EXPECT_FALSE(eventCost(record("gpt-5", 1, 1, 0, 0, 0)));
    setPriceCatalogue(nullptr); // back to the built-in table
    EXPECT_TRUE(lookupPrice("gpt-5"));
    EXPECT_FALSE(lookupPrice("only-model"));
}

TEST(TableInUse, ReadersSeeOldOrNewNeverAMix) {
    auto small = std::make_shared<const PriceCatalogue>(
        PriceCatalogue{{"a", ModelPrice{1e-6, 0.0, std::nullopt, std::nullopt, "openai"}}});
    std::shared_ptr<const PriceCatalogue> builtin = currentPriceCatalogue();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const auto table = currentPriceCatalogue();
            if (table->size() != 1 && table->size() != builtin->size()) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 20000; ++i) {
        setPriceCatalogue(i % 2 ? small : builtin);
    }
    stop = true;
    reader.join();
    setPriceCatalogue(nullptr);
    EXPECT_EQ(torn, 0);
}

} // namespace
} // namespace zelk::core
