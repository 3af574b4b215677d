#pragma once
// `zelk report --prices`: the price table in use, for the models the user's logs name.

#include "zelk/core/price_refresh.hpp"
#include "zelk/core/prices.hpp"
#include "zelk/core/scanner.hpp"

#include <ostream>

namespace zelk::app {

// Where the prices come from, then one line per model the sources name, those without a
// price first: the rates the cost rules apply, in US dollars per million tokens, and each
// long-context tier below its model.
void printPriceReport(std::ostream& out, const core::PriceStatus& status,
                      const core::PriceCatalogue& table,
                      const std::vector<core::UsageSource>& sources);

} // namespace zelk::app
