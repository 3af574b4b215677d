#pragma once
// Display formats of amounts and counts, with the exact rounding of JavaScript's
// Number#toFixed so the menu-bar title and the page always agree.

#include <string>

namespace zelk::core {

// "$12.34", "$-0.13": two decimals, exact halves of the stored double round up,
// no thousands separator.
std::string formatMoney(double amount);

// Token counts abbreviated: "999", "1K", "1000K", "1.0M", "2.5B".
std::string formatTokens(double count);

// Number#toFixed(digits), digits 0..100: the exact stored value decides, an exact half
// rounds away from zero; -0 gives "0.00"; 1e21 and above fall back to formatJsNumber.
std::string formatFixed(double value, int digits);

// Number#toString(): the shortest text that reads back as the same double.
std::string formatJsNumber(double value);

} // namespace zelk::core
