#include "zelk/core/money.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zelk::core {

std::string formatJsNumber(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (value == 0) {
        return "0"; // -0 too
    }
    if (value < 0) {
        return "-" + formatJsNumber(-value);
    }
    if (std::isinf(value)) {
        return "Infinity";
    }
    // Shortest digits d1..dk with value = 0.d1..dk x 10^n.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, ePos)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                    exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    if (k <= n && n <= 21) {
        return digits + std::string(static_cast<std::size_t>(n - k), '0');
    }
    if (0 < n && n <= 21) {
        return digits.substr(0, static_cast<std::size_t>(n)) + "." +
               digits.substr(static_cast<std::size_t>(n));
    }
    if (-6 < n && n <= 0) {
        return "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    }
    const std::string exp = (n - 1 >= 0 ? "e+" : "e-") + std::to_string(std::abs(n - 1));
    if (k == 1) {
        return digits + exp;
    }
    return digits.substr(0, 1) + "." + digits.substr(1) + exp;
}

std::string formatFixed(double value, int digits) {
    digits = std::clamp(digits, 0, 100);
    if (std::isnan(value)) {
        return "NaN";
    }
    std::string sign;
    double x = value;
    if (x < 0) {
        sign = "-";
        x = -x;
    }
    x = std::fabs(x); // -0 has no sign here, as in toFixed
    if (x >= 1e21) {
        return sign + formatJsNumber(x);
    }
    // Print the exact decimal value: a double below 1e21 has at most 53 - exponent binary
    // fraction digits, and as many decimal ones. printf never rounds at that precision,
    // so the tie test below sees the true digits (printf alone rounds ties to even).
    int binaryExponent = 0;
    std::frexp(x, &binaryExponent);
    const int exactDigits = std::clamp(53 - binaryExponent, 0, 1100);
    const int precision = std::max(digits, exactDigits);
    std::vector<char> buf(static_cast<std::size_t>(precision) + 40);
    const int len = std::snprintf(buf.data(), buf.size(), "%.*f", precision, x);
    std::string text(buf.data(), static_cast<std::size_t>(len));

    const std::size_t point = text.find('.');
    std::string whole = point == std::string::npos ? text : text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    std::string kept = whole + fraction.substr(0, static_cast<std::size_t>(digits));
    if (fraction.size() > static_cast<std::size_t>(digits) &&
        fraction[static_cast<std::size_t>(digits)] >= '5') {
        // Round half up on the magnitude: carry from the last kept digit.
        std::size_t i = kept.size();
        while (i > 0) {
            --i;
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                break;
            }
            if (i == 0) {
                kept.insert(kept.begin(), '1');
                whole.insert(whole.begin(), '0'); // one more integer digit
                break;
            }
        }
    }
    const std::size_t wholeLen = whole.size();
    if (digits == 0) {
        return sign + kept;
    }
    return sign + kept.substr(0, wholeLen) + "." + kept.substr(wholeLen);
}

std::string formatMoney(double amount) {
    return "$" + formatFixed(amount, 2);
}

std::string formatTokens(double count) {
    // The unit is chosen before rounding, so 999,999 is "1000K", never "1.0M".
    if (count >= 1e9) {
        return formatFixed(count / 1e9, 1) + "B";
    }
    if (count >= 1e6) {
        return formatFixed(count / 1e6, 1) + "M";
    }
    if (count >= 1e3) {
        return formatFixed(count / 1e3, 0) + "K";
    }
    return formatJsNumber(count);
}

} // namespace zelk::core
