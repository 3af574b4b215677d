#include "zelk/core/price_refresh.hpp"

#include "zelk/core/json.hpp"
#include "zelk/core/prices.hpp"
#include "zelk/core/utf8.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

namespace zelk::core {

namespace {

constexpr double kFreshForMs = 600'000;
constexpr double kPerMillion = 1'000'000;

enum class PriceRead { Value, Unusable };

// Absent or null counts as 0; anything else that is not a number makes the element
// unusable, so a garbled entry never turns a priced model into a free one.
PriceRead readPrice(const Json& element, const char* member, double& out) {
    auto it = element.find(member);
    if (it == element.end() || it->is_null()) {
        out = 0;
        return PriceRead::Value;
    }
    if (!it->is_number()) {
        return PriceRead::Unusable;
    }
    out = it->get<double>();
    return PriceRead::Value;
}

std::string lower(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// False when the catalogue must be rejected as a whole.
bool mergeElement(const Json& element, PriceCatalogue& table) {
    if (!element.is_object()) {
        return true;
    }
    auto id = element.find("id");
    if (id == element.end() || id->is_null()) {
        return true;
    }
    if (!id->is_string()) {
        return false;
    }
    const auto& idText = id->get_ref<const std::string&>();
    if (idText.empty()) {
        return true;
    }
    std::string provider = "openai";
    auto providerMember = element.find("provider");
    if (providerMember != element.end() && !providerMember->is_null()) {
        if (!providerMember->is_string()) {
            return false;
        }
        if (!providerMember->get_ref<const std::string&>().empty()) {
            provider = lower(providerMember->get<std::string>());
        }
    }
    double inputPer1M = 0;
    double outputPer1M = 0;
    if (readPrice(element, "inputPricePer1M", inputPer1M) == PriceRead::Unusable ||
        readPrice(element, "outputPricePer1M", outputPer1M) == PriceRead::Unusable) {
        return true;
    }
    ModelPrice price;
    price.provider = provider;
    price.input_cost_per_token = inputPer1M / kPerMillion;
    price.output_cost_per_token = outputPer1M / kPerMillion;
    double input = *price.input_cost_per_token;
    if (provider == "anthropic") {
        price.cache_creation_input_token_cost = input * 1.25;
        price.cache_read_input_token_cost = input * 0.1;
    } else if (provider == "openai") {
        price.cache_read_input_token_cost = input * 0.5;
    }
    table[idText] = price;
    auto slash = idText.find('/');
    if (slash != std::string::npos) {
        table[idText.substr(slash + 1)] = price;
    }
    return true;
}

} // namespace

PriceCatalogueRefresher::PriceCatalogueRefresher(HttpFetch fetch, Clock clock, std::string url)
    : fetch_(std::move(fetch)), clock_(std::move(clock)), url_(std::move(url)) {}

bool PriceCatalogueRefresher::refresh(bool force) {
    try {
        const double started = clock_();
        if (!force && lastSuccessMs_ && started - *lastSuccessMs_ < kFreshForMs) {
            return true;
        }
        HttpRequest request;
        request.method = "GET";
        request.url = url_;
        auto response = fetch_(request);
        if (!response || response->status < 200 || response->status > 299) {
            return false;
        }
        Json body = Json::parse(decodeUtf8(response->body), nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            return false;
        }
        auto data = body.find("data");
        if (data == body.end() || !data->is_array()) {
            return false;
        }
        auto table = std::make_shared<PriceCatalogue>(*currentPriceCatalogue());
        for (const auto& element : *data) {
            if (!mergeElement(element, *table)) {
                return false;
            }
        }
        setPriceCatalogue(std::move(table));
        lastSuccessMs_ = started;
        return true;
    } catch (...) {
        // A failed refresh only means pricing goes on with the table in use.
        return false;
    }
}

} // namespace zelk::core
