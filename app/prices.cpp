#include "prices.hpp"

#include "zelk/core/endpoints.hpp"
#include "zelk/engine/price_files.hpp"

namespace zelk::app {

std::unique_ptr<core::PriceCatalogueRefresher> startPrices(const std::filesystem::path& dataDir,
                                                           std::shared_ptr<engine::JsonStore> cache,
                                                           core::HttpFetch fetch,
                                                           core::Clock clock) {
    core::PriceCatalogueStore store;
    if (!dataDir.empty()) {
        store = engine::priceCatalogueFiles(dataDir, cache);
    }
    if (!cache) {
        store.save = nullptr;
        fetch = [](const core::HttpRequest&) -> core::Result<core::HttpResponse> {
            return core::Error{"not downloading prices here"};
        };
    }
    auto refresher = std::make_unique<core::PriceCatalogueRefresher>(
        std::move(fetch), std::move(clock), core::kPriceCatalogueUrl, std::move(store));
    refresher->start();
    return refresher;
}

} // namespace zelk::app
