#pragma once

#include <string>

namespace zelk::core {

// "$12.34", "$-0.13": two decimals, exact halves of the stored double round up,
// no thousands separator.
std::string formatMoney(double amount);

} // namespace zelk::core
