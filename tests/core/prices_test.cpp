#include "zelk/core/prices.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace zelk::core {
namespace {

UsageEvent record(std::string model, double input, double output, double cacheWrite,
                  std::optional<double> cacheWrite1h, double cacheRead) {
    UsageEvent event;
    event.tool = ToolId::Claude;
    event.timestamp = "2025-03-07T12:00:00Z";
    event.model = std::move(model);
    event.inputTokens = input;
    event.outputTokens = output;
    event.cacheWriteTokens = cacheWrite;
    event.cacheWrite1hTokens = cacheWrite1h;
    event.cacheReadTokens = cacheRead;
    return event;
}

TEST(BuiltinTable, HasEveryEntryOfBothProviders) {
    const PriceCatalogue& table = builtinPriceCatalogue();
    int anthropic = 0, openai = 0;
    for (const auto& [id, price] : table) {
        if (price.provider == "anthropic") {
            ++anthropic;
            // Every Claude entry has all four prices.
            EXPECT_TRUE(price.input_cost_per_token && price.output_cost_per_token &&
                        price.cache_creation_input_token_cost && price.cache_read_input_token_cost)
                << id;
        } else if (price.provider == "openai") {
            ++openai;
            EXPECT_EQ(price.cache_creation_input_token_cost.has_value(),
                      id == "ft:gpt-4o-2024-11-20")
                << id;
        } else {
            ADD_FAILURE() << id << " has provider " << price.provider;
        }
    }
    EXPECT_EQ(anthropic, 23);
    EXPECT_EQ(openai, 139);
    EXPECT_EQ(table.size(), 162u);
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
        EXPECT_EQ(it->second, row.price) << row.id;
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

TEST(TableInUse, SwappedWholeAndRestored) {
    EXPECT_EQ(currentPriceCatalogue()->size(), 162u);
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
            if (table->size() != 1 && table->size() != 162) {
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
