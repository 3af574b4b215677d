#pragma once
// Where the price refresher keeps what it learnt, beside the stores: the last good download in
// "prices.json" (replaced atomically, only when prices changed), a copy that does not read set
// aside as "prices.json.corrupt-YYYYMMDD-HHMMSS", and the download bookkeeping under the
// cache key "priceChecks" (saved with the cache by the refresh pass).

#include "zelk/core/price_refresh.hpp"
#include "zelk/engine/json_store.hpp"

#include <filesystem>
#include <memory>

namespace zelk::engine {

inline constexpr const char* kPriceFile = "prices.json";
inline constexpr const char* kPriceChecksKey = "priceChecks";

// With no `cache` the bookkeeping is read from "cache.json" as it is on disk and never
// written: what `zelk report` needs beside a running app.
core::PriceCatalogueStore priceCatalogueFiles(const std::filesystem::path& dataDir,
                                              std::shared_ptr<JsonStore> cache);

} // namespace zelk::engine
