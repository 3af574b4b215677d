#pragma once
// The price table in use, lookup with its name normalisations, and the cost of a record.

#include "zelk/core/usage.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelk::core {

// US dollars per single token. An absent price differs from a price of 0.
struct ModelPrice {
    std::optional<double> input_cost_per_token;
    std::optional<double> output_cost_per_token;
    std::optional<double> cache_creation_input_token_cost;
    std::optional<double> cache_read_input_token_cost;
    std::string provider;

    bool operator==(const ModelPrice&) const = default;
};

using PriceCatalogue = std::unordered_map<std::string, ModelPrice>;

// The table that ships with Zelk (162 entries).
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

// The cost of a record under a given entry (the entry's provider picks the formula).
double costWithPrice(const ModelPrice& price, const UsageEvent& event);

} // namespace zelk::core
