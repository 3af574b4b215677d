/*
 * Checks the text that money, token counts and plain numbers are turned into. Two tests take pairs
 * of value and text from JSON files, while the others list their cases here, at the points where
 * rounding, sign or notation changes.
 */
#include "zelk/core/money.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace zelk::core {
namespace {

nlohmann::json vectors(const char* name) {
    std::ifstream in(std::string(ZELK_TEST_VECTORS) + "/" + name);
    // A file that cannot be opened is named here. The parse below then throws, which ends the test
    // as failed.
    EXPECT_TRUE(in) << name;
    return nlohmann::json::parse(in)["cases"];
}

// The page reads the same files, so the two formats cannot drift apart.
TEST(SharedVectors, Money) {
    const nlohmann::json cases = vectors("money.json");
    // A file with no cases would run through the loop without checking anything, hence the least
    // count.
    ASSERT_GE(cases.size(), 10u);
    for (const auto& c : cases) {
        EXPECT_EQ(formatMoney(c["value"].get<double>()), c["text"].get<std::string>())
            << c["value"].dump();
    }
}

TEST(SharedVectors, Tokens) {
    const nlohmann::json cases = vectors("tokens.json");
    ASSERT_GE(cases.size(), 10u);
    for (const auto& c : cases) {
        EXPECT_EQ(formatTokens(c["value"].get<double>()), c["text"].get<std::string>())
            << c["value"].dump();
    }
}

TEST(Money, SignsAndSpecialValues) {
    // Negative zero loses its sign, but a negative amount that rounds to zero keeps it. -0.125 is
    // exact in binary, a true tie, and rounds away from zero.
    EXPECT_EQ(formatMoney(-0.0), "$0.00");
    EXPECT_EQ(formatMoney(-0.001), "$-0.00");
    EXPECT_EQ(formatMoney(-0.125), "$-0.13");
    EXPECT_EQ(formatMoney(std::numeric_limits<double>::quiet_NaN()), "$NaN");
    EXPECT_EQ(formatMoney(std::numeric_limits<double>::infinity()), "$Infinity");
    EXPECT_EQ(formatMoney(-std::numeric_limits<double>::infinity()), "$-Infinity");
}

TEST(Fixed, DigitsAndCarries) {
    // Rounding goes by the exact stored value, with true ties away from zero. 2.5 is stored
    // exactly and gives 3, while 9.95 is stored slightly below and gives 9.9. The row with 20
    // digits makes such a stored value visible.
    const struct {
        double value;
        int digits;
        const char* text;
    } cases[] = {
        {0.5, 0, "1"},
        {1.5, 0, "2"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {9.95, 1, "9.9"},
        {9.96, 1, "10.0"},
        {99.5, 0, "100"},
        {0.05, 1, "0.1"},
        {1.45, 1, "1.4"},
        {0.0001, 4, "0.0001"},
        {12.5, 4, "12.5000"},
        {1e-10, 2, "0.00"},
        {0.000049999, 4, "0.0000"},
        {0.00005, 4, "0.0001"},
        {123.456, 20, "123.45600000000000306954"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatFixed(c.value, c.digits), c.text) << c.value << " " << c.digits;
    }
}

TEST(JsNumber, ShortestTextInNumberToStringForm) {
    // The rows stand on both sides of each change of notation: 1e20 is written out and 1e21 is
    // not, 1e-6 is and 1e-7 is not.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-5, "-5"},
        {0.1, "0.1"},
        {1e21, "1e+21"},
        {1.5e21, "1.5e+21"},
        {1e20, "100000000000000000000"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {123.456, "123.456"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatJsNumber(c.value), c.text);
    }
}

} // namespace
} // namespace zelk::core
