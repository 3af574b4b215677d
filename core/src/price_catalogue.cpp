/*
 * Reads a price list in the LiteLLM form, trims it to the fields a price needs, writes it back and
 * builds the table that model ids are looked up in. Trimming happens twice: a callback drops
 * unwanted fields during the parse, then each entry is checked for value types, a price and its
 * mode. The trimmed entries stay JSON, so they can be saved, merged and layered, and become
 * ModelPrice values only when a table is built. Top-level names starting with an underscore are
 * notes, and only the one about the list itself is carried along.
 */
#include "zelk/core/price_catalogue.hpp"

#include "zelk/core/utf8.hpp"

#include <array>
#include <charconv>
#include <map>
#include <optional>

namespace zelk::core {

namespace {

constexpr std::string_view kAbout = "_about";
constexpr std::string_view kTierSuffix = "k_tokens";
constexpr std::string_view kAbove = "_above_";

// tierMember must name each rate listed here: its last return takes whatever is left, so a rate
// added only here would be stored as the one-hour cache price.
constexpr std::array<std::string_view, 5> kRates = {
    "input_cost_per_token",
    "output_cost_per_token",
    "cache_read_input_token_cost",
    "cache_creation_input_token_cost",
    "cache_creation_input_token_cost_above_1hr",
};

bool isRate(std::string_view name) {
    for (std::string_view rate : kRates) {
        if (name == rate) {
            return true;
        }
    }
    return false;
}

// "<rate>_above_<N>k_tokens": the rate and N × 1000; none for any other name.
std::optional<std::pair<std::string_view, double>> tieredRate(std::string_view name) {
    if (!name.ends_with(kTierSuffix)) {
        return std::nullopt;
    }
    // The last match is needed because one rate name contains the marker itself:
    // "cache_creation_input_token_cost_above_1hr_above_200k_tokens" must split into the one-hour
    // rate and 200, giving 200000.
    const std::size_t above = name.rfind(kAbove);
    if (above == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rate = name.substr(0, above);
    // The suffix starts with "k" and so cannot overlap the marker, which keeps this length from
    // wrapping below zero. With nothing between them it is 0, refused below.
    const std::string_view digits = name.substr(
        above + kAbove.size(), name.size() - above - kAbove.size() - kTierSuffix.size());
    unsigned long thousands = 0;
    const auto [end, failed] =
        std::from_chars(digits.data(), digits.data() + digits.size(), thousands);
    // from_chars stops quietly at the first character that is no digit, so the end must be
    // compared as well: "200x" would otherwise pass as 200. A number too large for the type sets
    // the error code.
    if (digits.empty() || failed != std::errc() || end != digits.data() + digits.size() ||
        !isRate(rate)) {
        return std::nullopt;
    }
    return std::pair{rate, static_cast<double>(thousands) * 1000};
}

bool isKeptField(std::string_view name) {
    return name == "litellm_provider" || name == "mode" || isRate(name) ||
           tieredRate(name).has_value();
}

bool isNumber(const Json& value) {
    return value.is_number() && !value.is_boolean();
}

// The kept fields of one entry, or null when it is not a price entry Zelk keeps.
Json keptEntry(const Json& entry, CatalogueModels models) {
    if (!entry.is_object()) {
        return nullptr;
    }
    Json kept = Json::object();
    for (const auto& [name, value] : entry.items()) {
        if (name == "litellm_provider" || name == "mode") {
            // A provider or mode that is not a string is left out without rejecting the entry.
            if (value.is_string()) {
                kept[name] = value;
            }
        } else if (isKeptField(name) && isNumber(value)) {
            kept[name] = value;
        }
    }
    // A plain input or output price is required, though it may be 0. An entry with only cache or
    // tiered rates is not kept.
    if (!kept.contains("input_cost_per_token") && !kept.contains("output_cost_per_token")) {
        return nullptr;
    }
    // An entry with no mode is refused here, not assumed to be a chat model.
    if (models == CatalogueModels::ChatOnly) {
        const auto mode = kept.find("mode");
        if (mode == kept.end() || (*mode != "chat" && *mode != "responses")) {
            return nullptr;
        }
    }
    return kept;
}

// None for a missing or non-numeric field, so that an unknown price is not mistaken for a price of
// 0.
std::optional<double> numberAt(const Json& fields, std::string_view name) {
    const auto it = fields.find(name);
    if (it == fields.end() || !isNumber(*it)) {
        return std::nullopt;
    }
    return it->get<double>();
}

std::optional<double> PriceTier::*tierMember(std::string_view rate) {
    if (rate == "input_cost_per_token") {
        return &PriceTier::input_cost_per_token;
    }
    if (rate == "output_cost_per_token") {
        return &PriceTier::output_cost_per_token;
    }
    if (rate == "cache_read_input_token_cost") {
        return &PriceTier::cache_read_input_token_cost;
    }
    if (rate == "cache_creation_input_token_cost") {
        return &PriceTier::cache_creation_input_token_cost;
    }
    return &PriceTier::cache_creation_input_token_cost_above_1hr;
}

// The part after the first "/", when there is one and both parts are non-empty.
std::optional<std::string_view> bareId(std::string_view id) {
    // Only the first slash splits: "a/b/c" gives "b/c", while "/b" and "a/" give none.
    const std::size_t slash = id.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == id.size()) {
        return std::nullopt;
    }
    return id.substr(slash + 1);
}

} // namespace

Result<TrimmedCatalogue> readPriceCatalogue(std::string_view text, CatalogueModels models) {
    // Tested before any decoding or parsing, so an oversized text costs no further work.
    if (text.size() > kMaxCatalogueBytes) {
        return Error{"the price list is larger than " + std::to_string(kMaxCatalogueBytes >> 20) +
                     " MiB (" + std::to_string(text.size()) + " bytes)"};
    }
    // The parse itself keeps only what a price needs, so a 1.6 MB catalogue never becomes a
    // full document in memory; values nested too deep are dropped and the text refused.
    bool tooDeep = false;
    bool inNote = false; // inside a top-level member whose name starts with "_"
    // Called by the parser as it reads; returning false drops the value at hand. Top-level names
    // arrive at depth 1 and the field names of an entry at depth 2.
    const Json::parser_callback_t keep = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth > kMaxCatalogueDepth) {
            tooDeep = true;
            return false;
        }
        if (event == Json::parse_event_t::key) {
            const auto& name = parsed.get_ref<const std::string&>();
            if (depth == 1) {
                // Holds until the next top-level name, so the fields that follow know which member
                // they belong to. Fields of a note are kept whatever their names, as a note has no
                // price fields to filter by.
                inNote = name.starts_with('_');
            } else if (depth == 2 && !inNote) {
                return isKeptField(name);
            }
        }
        return true;
    };
    Json document;
    try {
        // The last argument turns a syntax error into a discarded value, tested below, in place of
        // an exception.
        document = Json::parse(decodeUtf8(text), keep, false);
    } catch (const std::exception& error) {
        return Error{std::string("the price list cannot be read: ") + error.what()};
    }
    // Must come before the other tests: the parse goes on after dropping a deep value, so the
    // remaining document can look complete.
    if (tooDeep) {
        return Error{"the price list nests deeper than " + std::to_string(kMaxCatalogueDepth) +
                     " levels"};
    }
    if (document.is_discarded()) {
        return Error{"the price list is not JSON"};
    }
    if (!document.is_object()) {
        return Error{"the price list is not a JSON object"};
    }
    TrimmedCatalogue catalogue;
    for (auto& [id, entry] : document.items()) {
        if (id == kAbout) {
            catalogue.about = std::move(entry);
            continue;
        }
        if (id.starts_with('_')) {
            continue;
        }
        Json kept = keptEntry(entry, models);
        if (!kept.is_null()) {
            catalogue.models[id] = std::move(kept);
        }
    }
    // A list that yields no model is an error, so a successful read holds at least one.
    if (catalogue.models.empty()) {
        return Error{"the price list holds no priced model"};
    }
    return catalogue;
}

// Puts the note back beside the models, the same shape readPriceCatalogue takes. The names cannot
// clash for a catalogue read there, since ids starting with an underscore are not kept as models.
std::string writePriceCatalogue(const TrimmedCatalogue& catalogue) {
    Json document = catalogue.models;
    if (!catalogue.about.is_null()) {
        document[std::string(kAbout)] = catalogue.about;
    }
    return writeStoreJson(document) + "\n";
}

ModelPrice priceFromCatalogueEntry(const Json& fields) {
    ModelPrice price;
    if (const auto provider = fields.find("litellm_provider");
        provider != fields.end() && provider->is_string()) {
        price.provider = provider->get<std::string>();
    }
    price.input_cost_per_token = numberAt(fields, "input_cost_per_token");
    price.output_cost_per_token = numberAt(fields, "output_cost_per_token");
    price.cache_creation_input_token_cost = numberAt(fields, "cache_creation_input_token_cost");
    price.cache_read_input_token_cost = numberAt(fields, "cache_read_input_token_cost");
    price.cache_creation_input_token_cost_above_1hr =
        numberAt(fields, "cache_creation_input_token_cost_above_1hr");
    // Gathers the rates that share a threshold into one tier and sorts the tiers upwards. The
    // order matters: tierFor keeps the last tier whose threshold is exceeded, so with tiers at
    // 128000 and 200000, a prompt of 250000 tokens must meet the 200000 one last.
    std::map<double, PriceTier> tiers;
    for (const auto& [name, value] : fields.items()) {
        const auto tiered = tieredRate(name);
        if (!tiered || !isNumber(value)) {
            continue;
        }
        PriceTier& tier = tiers[tiered->second];
        tier.aboveTokens = tiered->second;
        tier.*tierMember(tiered->first) = value.get<double>();
    }
    for (auto& [above, tier] : tiers) {
        price.tiers.push_back(tier);
    }
    return price;
}

const TrimmedCatalogue& builtinPriceSnapshot() {
    // Parsed once, on first use. A snapshot that cannot be read gives an empty catalogue, not an
    // error.
    static const TrimmedCatalogue snapshot = [] {
        auto read = readPriceCatalogue(builtinPriceSnapshotText(), CatalogueModels::All);
        return read ? std::move(read).value() : TrimmedCatalogue{};
    }();
    return snapshot;
}

// Later layers win, and by whole entries: a model in two layers takes all its rates from the later
// one, with no field filled in from the earlier.
PriceCatalogue priceTable(const std::vector<const Json*>& layers) {
    PriceCatalogue table;
    for (const Json* layer : layers) {
        for (const auto& [id, fields] : layer->items()) {
            table[id] = priceFromCatalogueEntry(fields);
        }
    }
    // Bare forms of prefixed ids, where no layer lists the bare id itself.
    struct Candidate {
        // Borrowed from a layer, so the layers must stay alive and unchanged until the table is
        // built.
        const Json* fields;
        bool ownProvider;
    };
    std::map<std::string, Candidate, std::less<>> bare;
    for (const Json* layer : layers) {
        std::map<std::string, Candidate, std::less<>> inLayer;
        for (const auto& [id, fields] : layer->items()) {
            const auto name = bareId(id);
            // The table holds only listed ids at this point, since bare forms are added after the
            // loops; a bare id listed in any layer therefore beats a derived one.
            if (!name || table.contains(std::string(*name))) {
                continue;
            }
            const auto provider = fields.find("litellm_provider");
            // True when the prefix names the entry's own provider, as in "acme/m1" with provider
            // "acme".
            const bool own = provider != fields.end() && provider->is_string() &&
                             id.substr(0, id.size() - name->size() - 1) ==
                                 provider->get_ref<const std::string&>();
            auto [it, added] = inLayer.try_emplace(std::string(*name), Candidate{&fields, own});
            // Within a layer the first candidate stays unless a later one is the first from its
            // own provider. If "shop/m1" with provider "other" is met before "acme/m1" with
            // provider "acme", the second takes over "m1".
            if (!added && own && !it->second.ownProvider) {
                it->second = Candidate{&fields, own};
            }
        }
        for (auto& [name, candidate] : inLayer) {
            // Across layers the later candidate wins, even over an earlier one from its own
            // provider.
            bare.insert_or_assign(name, candidate);
        }
    }
    for (const auto& [name, candidate] : bare) {
        table.emplace(name, priceFromCatalogueEntry(*candidate.fields));
    }
    return table;
}

} // namespace zelk::core
