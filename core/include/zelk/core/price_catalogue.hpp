#pragma once
// LiteLLM's price catalogue (model_prices_and_context_window.json): one object per model id
// with its provider, mode and rates. Zelk keeps a trimmed form of it: the fields it prices by,
// of the models it prices, plus an "_about" member saying where the prices came from. The
// built-in snapshot, a download and the saved copy of a download all have that form.

#include "zelk/core/json.hpp"
#include "zelk/core/prices.hpp"
#include "zelk/core/result.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

// The whole file is about 1.6 MB; anything past this is not a price list.
inline constexpr std::size_t kMaxCatalogueBytes = 32u << 20;
// The catalogue nests four levels deep; a value nested deeper is refused, not followed.
inline constexpr int kMaxCatalogueDepth = 32;

enum class CatalogueModels {
    ChatOnly, // chat and responses models: what a download keeps
    All,      // every priced entry: the snapshot, chosen when it was made
};

struct TrimmedCatalogue {
    Json models = Json::object(); // model id -> kept fields
    Json about;                   // the "_about" member; null when there is none
};

// The kept fields of the kept models. Left out: members that are not objects, members whose
// name starts with "_" (notes), entries with neither an input nor an output price, and for
// ChatOnly entries whose mode is not "chat" or "responses". Fails, saying why, when the text
// is larger than kMaxCatalogueBytes, nests deeper than kMaxCatalogueDepth, is not a JSON
// object, or keeps no model at all.
Result<TrimmedCatalogue> readPriceCatalogue(std::string_view text, CatalogueModels models);

// The saved form: one object, the models and "_about" as members, ascending by name.
std::string writePriceCatalogue(const TrimmedCatalogue& catalogue);

// One entry's price. The provider picks the cost formula; tiers come from the
// "<rate>_above_<N>k_tokens" fields.
ModelPrice priceFromCatalogueEntry(const Json& fields);

// The table of trimmed catalogues, later layers winning per id. Every id is kept as listed; an
// id with a provider prefix ("gemini/gemini-3-pro-preview") also prices its bare form unless
// some layer lists the bare id itself. When several prefixed ids share a bare form, the
// later layer wins, and within a layer the id whose prefix is its own provider
// ("anthropic/claude-x" over "openrouter/claude-x"), then the first by id.
PriceCatalogue priceTable(const std::vector<const Json*>& layers);

// The snapshot compiled into the program, as text and read; its "_about" holds "commit" and
// "date" (YYYY-MM-DD) of the upstream file it was made from.
std::string_view builtinPriceSnapshotText();
const TrimmedCatalogue& builtinPriceSnapshot();

} // namespace zelk::core
