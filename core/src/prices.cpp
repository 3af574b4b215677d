#include "zelk/core/prices.hpp"

#include "zelk/core/price_catalogue.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zelk::core {
namespace {

std::shared_ptr<const PriceCatalogue> builtinShared() {
    // A snapshot that does not read is a build fault the tests catch; the program then runs
    // with no prices rather than not at all.
    static const std::shared_ptr<const PriceCatalogue> table =
        std::make_shared<const PriceCatalogue>(priceTable({&builtinPriceSnapshot().models}));
    return table;
}

// The table in use: swapped whole in one step. Where the standard library lacks an
// atomic shared_ptr (older libc++), a lock held for the one load or store does the same.
class TableInUse {
public:
    std::shared_ptr<const PriceCatalogue> load() const {
#if defined(__cpp_lib_atomic_shared_ptr)
        return table_.load();
#else
        std::lock_guard lock(mutex_);
        return table_;
#endif
    }
    void store(std::shared_ptr<const PriceCatalogue> table) {
#if defined(__cpp_lib_atomic_shared_ptr)
        table_.store(std::move(table));
#else
        std::lock_guard lock(mutex_);
        table_ = std::move(table);
#endif
    }

private:
#if defined(__cpp_lib_atomic_shared_ptr)
    std::atomic<std::shared_ptr<const PriceCatalogue>> table_{builtinShared()};
#else
    mutable std::mutex mutex_;
    std::shared_ptr<const PriceCatalogue> table_ = builtinShared();
#endif
};

TableInUse& tableInUse() {
    static TableInUse current;
    return current;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "-" and exactly eight digits at the very end.
bool endsWithDate(std::string_view id) {
    if (id.size() < 9 || id[id.size() - 9] != '-') {
        return false;
    }
    return std::all_of(id.end() - 8, id.end(), isDigit);
}

const ModelPrice* findIn(const PriceCatalogue& table, std::string_view id) {
    const auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

} // namespace

const PriceCatalogue& builtinPriceCatalogue() {
    return *builtinShared();
}

std::shared_ptr<const PriceCatalogue> currentPriceCatalogue() {
    return tableInUse().load();
}

void setPriceCatalogue(std::shared_ptr<const PriceCatalogue> table) {
    tableInUse().store(table ? std::move(table) : builtinShared());
}

const ModelPrice* findPrice(const PriceCatalogue& table, std::string_view model) {
    if (const ModelPrice* hit = findIn(table, model)) {
        return hit;
    }
    // Both shortened forms come from the id as given, never one from the other.
    if (endsWithDate(model)) {
        if (const ModelPrice* hit = findIn(table, model.substr(0, model.size() - 9))) {
            return hit;
        }
    }
    constexpr std::string_view kLatest = "-latest";
    if (model.ends_with(kLatest)) {
        return findIn(table, model.substr(0, model.size() - kLatest.size()));
    }
    return nullptr;
}

std::optional<ModelPrice> lookupPrice(const PriceCatalogue& table, std::string_view model) {
    if (const ModelPrice* hit = findPrice(table, model)) {
        return *hit;
    }
    return std::nullopt;
}

std::optional<ModelPrice> lookupPrice(std::string_view model) {
    return lookupPrice(*currentPriceCatalogue(), model);
}

double promptTokens(const ModelPrice& price, const UsageEvent& event) {
    if (price.provider == "openai") {
        return std::max(event.inputTokens, event.cacheReadTokens);
    }
    return event.inputTokens + event.cacheReadTokens + event.cacheWriteTokens;
}

const PriceTier* tierFor(const ModelPrice& price, double promptTokens) {
    const PriceTier* tier = nullptr;
    for (const PriceTier& candidate : price.tiers) {
        if (promptTokens > candidate.aboveTokens) {
            tier = &candidate;
        }
    }
    return tier;
}

AppliedRates appliedRates(const ModelPrice& price, const PriceTier* tier) {
    const auto rate = [tier](const std::optional<double> PriceTier::*tiered,
                             const std::optional<double>& own) {
        return tier != nullptr && (tier->*tiered) ? tier->*tiered : own;
    };
    AppliedRates rates;
    rates.input = rate(&PriceTier::input_cost_per_token, price.input_cost_per_token).value_or(0);
    rates.output = rate(&PriceTier::output_cost_per_token, price.output_cost_per_token).value_or(0);
    // Fixed ratios only where the entry gives no rate of its own.
    rates.cacheWrite =
        rate(&PriceTier::cache_creation_input_token_cost, price.cache_creation_input_token_cost)
            .value_or(rates.input * 1.25);
    rates.cacheWriteOneHour = rate(&PriceTier::cache_creation_input_token_cost_above_1hr,
                                   price.cache_creation_input_token_cost_above_1hr)
                                  .value_or(rates.input * 2);
    rates.cacheRead =
        rate(&PriceTier::cache_read_input_token_cost, price.cache_read_input_token_cost)
            .value_or(rates.input * 0.1);
    return rates;
}

double costWithPrice(const ModelPrice& price, const UsageEvent& event) {
    const AppliedRates rates = appliedRates(
        price, price.tiers.empty() ? nullptr : tierFor(price, promptTokens(price, event)));
    if (price.provider == "openai") {
        // Input includes the cached tokens; cache writes are not billed.
        const double uncached = std::max(0.0, event.inputTokens - event.cacheReadTokens);
        return uncached * rates.input + event.cacheReadTokens * rates.cacheRead +
               event.outputTokens * rates.output;
    }
    // Twice the input price is a power of two, so (writes × input) × 2 and writes × (input × 2)
    // are the same double.
    const double oneHourWrites = event.cacheWrite1hTokens.value_or(0);
    const double standardWrites = event.cacheWriteTokens - oneHourWrites;
    return event.inputTokens * rates.input + standardWrites * rates.cacheWrite +
           oneHourWrites * rates.cacheWriteOneHour + event.cacheReadTokens * rates.cacheRead +
           event.outputTokens * rates.output;
}

std::optional<double> eventCost(const PriceCatalogue& table, const UsageEvent& event) {
    if (const ModelPrice* price = findPrice(table, event.model)) {
        return costWithPrice(*price, event);
    }
    return std::nullopt;
}

std::optional<double> eventCost(const UsageEvent& event) {
    return eventCost(*currentPriceCatalogue(), event);
}

} // namespace zelk::core
