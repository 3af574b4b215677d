#pragma once
// Puts a price table in use for one scope, and the table in use before back when the scope
// ends, however it ends.

#include "zelk/core/prices.hpp"

#include <memory>

namespace zelk::core::testing {

class ScopedPriceCatalogue {
public:
    explicit ScopedPriceCatalogue(std::shared_ptr<const PriceCatalogue> table)
        : saved_(currentPriceCatalogue()) {
        setPriceCatalogue(std::move(table));
    }
    ~ScopedPriceCatalogue() { setPriceCatalogue(saved_); }
    ScopedPriceCatalogue(const ScopedPriceCatalogue&) = delete;
    ScopedPriceCatalogue& operator=(const ScopedPriceCatalogue&) = delete;

private:
    std::shared_ptr<const PriceCatalogue> saved_;
};

} // namespace zelk::core::testing
