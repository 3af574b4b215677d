#pragma once
// The price table of the running program: LiteLLM's catalogue from the allow-listed origin on
// top of the built-in snapshot, its last good download kept in the data directory.

#include "zelk/core/http.hpp"
#include "zelk/core/price_refresh.hpp"
#include "zelk/engine/json_store.hpp"

#include <filesystem>
#include <memory>

namespace zelk::app {

// Puts the built-in prices with the saved download in use and returns the refresher the
// refresh engine calls. `cache` keeps the download bookkeeping; without it nothing is
// downloaded or written (`zelk report`). An empty `dataDir` keeps nothing at all.
std::unique_ptr<core::PriceCatalogueRefresher> startPrices(const std::filesystem::path& dataDir,
                                                           std::shared_ptr<engine::JsonStore> cache,
                                                           core::HttpFetch fetch,
                                                           core::Clock clock);

} // namespace zelk::app
