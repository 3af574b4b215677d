#include "report_prices.hpp"

#include "text_columns.hpp"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zelk::app {

namespace {

constexpr std::size_t kModelWidth = 36;
constexpr std::size_t kRateWidth = 12;

// Dollars per million tokens without float noise: 3e-6 reads "3", 1.75e-7 reads "0.175".
std::string perMillion(double perToken) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", perToken * 1'000'000);
    std::string out = text;
    out.erase(out.find_last_not_of('0') + 1);
    if (out.back() == '.') {
        out.pop_back();
    }
    return out;
}

std::string rateLine(const core::ModelPrice& price, const core::PriceTier* tier) {
    const core::AppliedRates rates = core::appliedRates(price, tier);
    // The OpenAI formula bills no cache writes.
    const bool writesBilled = price.provider != "openai";
    std::string line;
    for (const auto& [value, billed] :
         {std::pair{rates.input, true}, std::pair{rates.output, true},
          std::pair{rates.cacheWrite, writesBilled},
          std::pair{rates.cacheWriteOneHour, writesBilled}, std::pair{rates.cacheRead, true}}) {
        line += padLeft(billed ? perMillion(value) : "-", kRateWidth);
    }
    return line;
}

std::string thresholdText(double tokens) {
    if (tokens >= 1000 && static_cast<long long>(tokens) % 1000 == 0) {
        return std::to_string(static_cast<long long>(tokens) / 1000) + "K";
    }
    return std::to_string(static_cast<long long>(tokens));
}

} // namespace

void printPriceReport(std::ostream& out, const core::PriceStatus& status,
                      const core::PriceCatalogue& table,
                      const std::vector<core::UsageSource>& sources) {
    if (status.source == "download") {
        out << "Prices updated " << status.updated << ", downloaded from " << status.origin << "\n";
    } else {
        out << "Prices updated " << status.updated << ": the built-in snapshot of LiteLLM's "
            << "price list";
        if (!status.origin.empty()) {
            out << " (commit " << status.origin.substr(0, 12) << ")";
        }
        out << "\n";
    }
    if (!status.problem.empty()) {
        out << "can't reach the price list: " << status.problem << "\n";
    }

    std::set<std::string> models;
    for (const auto& source : sources) {
        for (const auto& [date, byModel] : source.days) {
            for (const auto& [model, totals] : byModel) {
                models.insert(model);
            }
        }
    }
    if (models.empty()) {
        out << "\nNo model in the logs yet.\n";
        return;
    }

    std::vector<std::string> unpriced;
    std::map<std::string, const core::ModelPrice*> priced;
    for (const auto& model : models) {
        if (const core::ModelPrice* price = core::findPrice(table, model)) {
            priced.emplace(model, price);
        } else {
            unpriced.push_back(model);
        }
    }
    if (!unpriced.empty()) {
        out << "\nWithout a price (their usage costs nothing in Zelk's figures):\n";
        for (const auto& model : unpriced) {
            out << "  " << model << "\n";
        }
    }
    if (priced.empty()) {
        return;
    }
    out << "\n"
        << padRight("US dollars per million tokens", kModelWidth) << padLeft("input", kRateWidth)
        << padLeft("output", kRateWidth) << padLeft("cache write", kRateWidth)
        << padLeft("1h write", kRateWidth) << padLeft("cache read", kRateWidth) << "\n";
    for (const auto& [model, price] : priced) {
        out << padRight("  " + model, kModelWidth) << rateLine(*price, nullptr) << "\n";
        for (const auto& tier : price->tiers) {
            out << padRight("    above " + thresholdText(tier.aboveTokens) + " tokens", kModelWidth)
                << rateLine(*price, &tier) << "\n";
        }
    }
}

} // namespace zelk::app
