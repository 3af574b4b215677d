#pragma once
// The price table in use, lookup with its name normalisations, and the cost of a record.

#include "zelk/core/usage.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zelk::core {

// The rates of a request whose prompt holds more than `aboveTokens` tokens. An absent rate is
// the entry's own rate for that kind of token.
struct PriceTier {
    double aboveTokens = 0;
    std::optional<double> input_cost_per_token;
    std::optional<double> output_cost_per_token;
    std::optional<double> cache_creation_input_token_cost;
    std::optional<double> cache_creation_input_token_cost_above_1hr;
    std::optional<double> cache_read_input_token_cost;

    bool operator==(const PriceTier&) const = default;
};

// US dollars per single token. An absent price differs from a price of 0: an absent cache
// price is derived from the input price, an absent input or output price counts as 0.
struct ModelPrice {
    std::optional<double> input_cost_per_token;
    std::optional<double> output_cost_per_token;
    std::optional<double> cache_creation_input_token_cost;
    std::optional<double> cache_read_input_token_cost;
    std::string provider;
    // Cache writes that live an hour; absent: twice the input price.
    std::optional<double> cache_creation_input_token_cost_above_1hr = std::nullopt;
    // Long-context rates, ascending by threshold.
    std::vector<PriceTier> tiers = {};

    bool operator==(const ModelPrice&) const = default;
};

// Looked up by any text, so a model name is found without a copy of it.
struct PriceNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        return std::hash<std::string_view>{}(name);
    }
};

using PriceCatalogue = std::unordered_map<std::string, ModelPrice, PriceNameHash, std::equal_to<>>;

// The table that ships with Zelk: the catalogue snapshot compiled into the program.
const PriceCatalogue& builtinPriceCatalogue();

// The table in use. Replaced whole, in one step; readers see old or new, never a mix.
// Safe to call from any thread. A null table puts the built-in one back.
std::shared_ptr<const PriceCatalogue> currentPriceCatalogue();
void setPriceCatalogue(std::shared_ptr<const PriceCatalogue> table);

// The entry `lookupPrice` would copy, without copying; null when none. Points into `table`.
const ModelPrice* findPrice(const PriceCatalogue& table, std::string_view model);

std::optional<ModelPrice> lookupPrice(const PriceCatalogue& table, std::string_view model);
std::optional<ModelPrice> lookupPrice(std::string_view model);

// None when the model has no entry; otherwise the cost, possibly 0.
std::optional<double> eventCost(const PriceCatalogue& table, const UsageEvent& event);
std::optional<double> eventCost(const UsageEvent& event);

// The rates per token the cost rules apply under an entry and one of its tiers (none: the
// base rates). Each comes from the tier, else the entry, else a fixed ratio to the input price
// in effect: cache writes 1.25, one-hour writes 2, cache reads 0.1.
struct AppliedRates {
    double input = 0;
    double output = 0;
    double cacheWrite = 0;
    double cacheWriteOneHour = 0;
    double cacheRead = 0;
};
AppliedRates appliedRates(const ModelPrice& price, const PriceTier* tier);

// The highest tier whose threshold a prompt of that many tokens passes; null for none.
const PriceTier* tierFor(const ModelPrice& price, double promptTokens);

// The cost of a record under a given entry: the entry's provider picks the formula, the
// record's prompt size picks the tier.
double costWithPrice(const ModelPrice& price, const UsageEvent& event);

// The tokens a request's prompt held, as providers count them for long-context rates: input,
// cache reads and cache writes; for the OpenAI formula the input already holds the reads.
double promptTokens(const ModelPrice& price, const UsageEvent& event);

} // namespace zelk::core
