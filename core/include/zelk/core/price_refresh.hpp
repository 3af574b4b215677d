#pragma once
// Keeps the price table in use current from the price-catalogue endpoint.

#include <string>

#include "zelk/core/http.hpp"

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
    double lastSuccessMs_ = 0;
};

} // namespace zelk::core
