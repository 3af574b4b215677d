#pragma once
// Keeps the price table in use current from the price-catalogue endpoint.

#include "zelk/core/http.hpp"

#include <optional>
#include <string>

namespace zelk::core {

class PriceCatalogueRefresher {
public:
    PriceCatalogueRefresher(HttpFetch fetch, Clock clock, std::string url);

    // True when the table in use is fresh or was just replaced; false when a download
    // was tried and failed. Never throws.
    bool refresh(bool force = false);

private:
    HttpFetch fetch_;
    Clock clock_;
    std::string url_;
    // None until the first success, so the first call always downloads whatever the
    // clock reads.
    std::optional<double> lastSuccessMs_;
};

} // namespace zelk::core
