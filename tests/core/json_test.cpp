/*
 * Tests the JSON layer from both ends: the store writer and its size count on the way out, the
 * depth and size limits of parseBoundedJson on the way in, and the toJson and FromJson pairs that
 * carry usage records across. Writer and reader share a limit of 64 nesting levels, so nesting
 * that the writer accepts can be read back at the default depth. The record readers are lenient: a
 * member of the wrong kind becomes a default or is left out instead of failing the read.
 */
#include "zelk/core/json.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelk::core {
namespace {

// Members come out sorted whatever the order of insertion, with two blanks per level, and an empty
// object or array stays on one line. No newline follows the last brace.
TEST(StoreJson, PrettyLayout) {
    Json value = Json::object();
    value["scanState"] = {{"b", Json::array()}, {"a", {{"z", 1}, {"y", Json::object()}}}};
    value["list"] = {1, "two", nullptr, true, Json::array({false})};
    value["empty"] = Json::object();
    EXPECT_EQ(writeStoreJson(value), R"({
  "empty": {},
  "list": [
    1,
    "two",
    null,
    true,
    [
      false
    ]
  ],
  "scanState": {
    "a": {
      "y": {},
      "z": 1
    },
    "b": []
  }
})");
    EXPECT_EQ(writeStoreJson(Json::object()), "{}");
    EXPECT_EQ(writeStoreJson(Json::array()), "[]");
}

// The order is U+0042, U+0061, U+00E9, U+FF41, U+1F600. The last two tell code points from UTF-16
// units, in which U+1F600 starts with 0xD83D and would come before U+FF41.
TEST(StoreJson, MembersInCodePointOrder) {
    Json value = {
        {"\xC3\xA9", 1}, {"a", 2}, {"B", 3}, {"\xF0\x9F\x98\x80", 4}, {"\xEF\xBD\x81", 5}};
    EXPECT_EQ(writeStoreJson(value), "{\n  \"B\": 3,\n  \"a\": 2,\n  \"\xC3\xA9\": 1,\n  "
                                     "\"\xEF\xBD\x81\": 5,\n  \"\xF0\x9F\x98\x80\": 4\n}");
}

TEST(StoreJson, Numbers) {
    const struct {
        Json value;
        const char* text;
    } cases[] = {
        {1000000.0, "1000000"},
        {1e21, "1000000000000000000000"},
        {-31500.0, "-31500"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.063, "0.063"},
        {1e-7, "1e-7"},
        {1.5e-300, "1.5e-300"},
        {123456.785, "123456.785"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::int64_t{-42}, "-42"},
        {std::uint64_t{18446744073709551615u}, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeStoreJson(c.value), c.text) << c.text;
    }
}

TEST(StoreJson, NumbersReadBackAsTheSameDouble) {
    // Covers the ends of the range, from the smallest subnormal to the largest finite double, and
    // values with no short decimal form. 9007199254740993.0 is 2^53 + 1, which the compiler
    // already rounds to 2^53.
    const double values[] = {0.1,
                             1.0 / 3,
                             2.0 / 3 * 1e-10,
                             1e300,
                             1.7976931348623157e308,
                             4.9406564584124654e-324,
                             9007199254740993.0,
                             123456789012345678.0,
                             0.0047,
                             5e-9,
                             1e22,
                             3.0e-6 * 1000};
    for (const double v : values) {
        const std::string text = writeStoreJson(Json(v));
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        EXPECT_EQ(Json::parse(text).get<double>(), v) << text;
        // Whole values from 1 up, 1e300 among them, must be written as plain digits.
        if (v == static_cast<double>(static_cast<long double>(v)) && v >= 1 && v == std::trunc(v)) {
            EXPECT_EQ(text.find_first_of(".eE"), std::string::npos) << text;
        }
    }
}

// Control characters below 0x20 are escaped, while 0x7F and non-ASCII text stay as they are. The
// text with a NUL needs its explicit length, or it would end there.
TEST(StoreJson, TextsWithOnlyTheRequiredEscapes) {
    const struct {
        std::string value;
        const char* text;
    } cases[] = {
        {"plain /path/é😀", "\"plain /path/é😀\""},
        {"quote \" backslash \\", R"("quote \" backslash \\")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"cut \xE2\x82 off", "\"cut \xEF\xBF\xBD off\""}, // not UTF-8: mended, still readable
    };
    for (const auto& c : cases) {
        const std::string text = writeStoreJson(Json(c.value));
        EXPECT_EQ(text, c.text);
        Json parsed;
        EXPECT_NO_THROW(parsed = Json::parse(text));
    }
}

// Arrays stand at even levels and objects at odd ones, closed in reverse: nested(3) is
// [{"k":[1]}].
std::string nested(int depth, std::string_view inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += i % 2 == 0 ? "[" : "{\"k\":";
    }
    text += inner;
    for (int i = depth - 1; i >= 0; --i) {
        text += i % 2 == 0 ? "]" : "}";
    }
    return text;
}

// In the fifth case the escaped quote does not end the text, so the brackets after it are not
// counted and the depth is 3.
TEST(BoundedJson, NestingDepthCountsBracketsOutsideTexts) {
    const struct {
        std::string text;
        int depth;
    } cases[] = {
        {"1", 0},
        {"\"[[[\"", 0},
        {"[]", 1},
        {"{\"a\":[1,{\"b\":[]}]}", 4},
        {"[\"]\\\"[[\", [[]]]", 3},
        {"[[],[],[[]]]", 3},
        {nested(64), 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonNestingDepth(c.text), c.depth) << c.text;
    }
    // Counting stops just past the limit, however deep the text goes.
    EXPECT_EQ(jsonNestingDepth(std::string(100000, '['), 64), 65);
    EXPECT_EQ(jsonNestingDepth(nested(10), 3), 4);
}

// Both limits are inclusive. Size is checked before content: a MiB and one byte of blanks is no
// JSON, yet the error names its size. Depth too comes before syntax, as the hundred thousand open
// brackets show.
TEST(BoundedJson, RefusesWhatIsTooLargeTooDeepOrNoJson) {
    const struct {
        const char* what;
        std::string text;
        std::size_t maxBytes;
        const char* error; // none: parsed
    } cases[] = {
        {"at the depth limit", nested(64), 1000, nullptr},
        {"one level deeper", nested(65), 1000, "nests deeper than 64 levels"},
        {"a hundred thousand levels", std::string(100000, '['), 200000,
         "nests deeper than 64 levels"},
        {"at the size limit", "[1,2]", 5, nullptr},
        {"one byte over", "[1,2] ", 5, "is larger than 5 bytes (6 bytes)"},
        {"over a whole MiB", std::string((1 << 20) + 1, ' '), 1 << 20,
         "is larger than 1 MiB (1048577 bytes)"},
        {"cut off", "{\"a\":", 100, "is not JSON"},
        {"two values", "{} {}", 100, "is not JSON"},
        {"empty", "", 100, "is not JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = parseBoundedJson(c.text, {c.maxBytes});
        if (c.error == nullptr) {
            ASSERT_TRUE(parsed) << parsed.error().message;
            EXPECT_EQ(parsed->dump(), Json::parse(c.text).dump());
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message, c.error);
        }
    }
    // The second member replaces the default depth limit of 64.
    auto shallow = parseBoundedJson("[[[1]]]", {100, 2});
    ASSERT_FALSE(shallow);
    EXPECT_EQ(shallow.error().message, "nests deeper than 2 levels");
}

TEST(StoreJson, ValuesNestedPastTheLimitAreRefusedNotRecursedInto) {
    Json deep = 1;
    // Leaves 64 arrays around the 1, exactly at the limit.
    for (int i = 0; i < 64; ++i) {
        deep = Json::array({std::move(deep)});
    }
    EXPECT_NO_THROW(writeStoreJson(deep));
    EXPECT_EQ(parseBoundedJson(deep.dump(), {100000}).value(), deep);
    // Sixty-five arrays around a number: what the reader refuses, the writer refuses too.
    const Json deeper = Json::array({deep});
    EXPECT_FALSE(parseBoundedJson(deeper.dump(), {100000}));
    EXPECT_THROW(writeStoreJson(deeper), std::length_error);
    // Measuring has to refuse the same value as writing, or a caller would get a size for a text
    // that cannot be written.
    EXPECT_THROW(storeJsonSize(deeper), std::length_error);
}

// Ill-formed UTF-8, escapes and infinity change length when written, so the size has to follow the
// writer's own rules.
TEST(StoreJson, SizeIsTheLengthOfTheWrittenText) {
    const Json values[] = {
        Json::object(),
        Json{{"theme", "dark"}, {"list", {1, 2.5, -3, nullptr, true, "\n\"\\\x01"}}},
        Json{{"n", 1e300}, {"bad", "\xff\xfe"}, {"nested", {{"a", {{"b", Json::array()}}}}}},
        Json(std::numeric_limits<double>::infinity()),
    };
    for (const Json& value : values) {
        EXPECT_EQ(storeJsonSize(value), writeStoreJson(value).size()) << value.dump();
    }
}

// MiB is used for whole multiples alone, and 0 stays in bytes.
TEST(BoundedJson, ByteCounts) {
    EXPECT_EQ(byteCount(std::size_t{4} << 20), "4 MiB");
    EXPECT_EQ(byteCount(1048577), "1048577 bytes");
    EXPECT_EQ(byteCount(0), "0 bytes");
}

TEST(RecordJson, TotalsAndDayTablesBothWays) {
    // The fields go by position: input, output, cache write, cache read, cost, unpriced events.
    const UsageTotals t{1000, 500, 10000, 20000, 0.063, 2};
    const Json j = toJson(t);
    EXPECT_EQ(j, Json::parse(R"({"cacheReadTokens":20000,"cacheWriteTokens":10000,"costUSD":0.063,
                                 "inputTokens":1000,"outputTokens":500,"unpricedEvents":2})"));
    EXPECT_EQ(usageTotalsFromJson(j), t);

    // A model with all-zero totals and a day without models must both survive the round trip.
    const DayModelUsage days = {{"2025-03-07", {{"gpt-5", t}, {"o3", UsageTotals{}}}},
                                {"2025-03-08", {}}};
    EXPECT_EQ(dayModelUsageFromJson(toJson(days)), days);
    EXPECT_EQ(dayModelUsageFromJson(Json::parse(writeStoreJson(toJson(days)))), days);
    EXPECT_EQ(writeStoreJson(toJson(DayModelUsage{})), "{}");
}

TEST(RecordJson, RollupsBothWays) {
    // These totals add up to 1 + 2 + 3 + 4 = 10 tokens, so the rollup with three tools below holds
    // 30 tokens and a cost of 1.5. In a DailyRollup the tables by tool, model and project follow
    // the date in that order.
    const UsageTotals t{1, 2, 3, 4, 0.5, 0};
    const std::vector<DailyRollup> rollups = {
        {"2025-03-07", {{ToolId::Claude, t}}, {{"claude-sonnet-4-5", t}}, {{"/p", t}}, 0.5, 10},
        {"2025-03-08", {}, {}, {}, 0, 0},
    };
    const Json j = toJson(rollups);
    EXPECT_EQ(j[0]["byProject"]["/p"]["outputTokens"], 2);
    EXPECT_EQ(j[1], Json::parse(R"({"byModel":{},"byProject":{},"byTool":{},"date":"2025-03-08",
                                    "totalCostUSD":0,"totalTokens":0})"));
    EXPECT_EQ(dailyRollupsFromJson(j), rollups);
    EXPECT_EQ(dailyRollupsFromJson(Json::parse(writeStoreJson(j))), rollups);

    const DailyRollup everyTool{
        "2025-03-09", {{ToolId::Cursor, t}, {ToolId::Codex, t}, {ToolId::Claude, t}},
        {},           {},
        1.5,          30};
    EXPECT_EQ(toJson(everyTool)["byTool"], Json::parse(R"({"claude":{"cacheReadTokens":4,
        "cacheWriteTokens":3,"costUSD":0.5,"inputTokens":1,"outputTokens":2,"unpricedEvents":0},
        "codex":{"cacheReadTokens":4,"cacheWriteTokens":3,"costUSD":0.5,"inputTokens":1,
        "outputTokens":2,"unpricedEvents":0},"cursor":{"cacheReadTokens":4,"cacheWriteTokens":3,
        "costUSD":0.5,"inputTokens":1,"outputTokens":2,"unpricedEvents":0}})"));
    EXPECT_EQ(dailyRollupFromJson(toJson(everyTool)), everyTool);
}

TEST(RecordJson, LenientReaders) {
    // The text "12" is not converted: it reads as 0 while its neighbour 7 is kept.
    EXPECT_EQ(usageTotalsFromJson(Json::parse(R"({"inputTokens":"12","outputTokens":7})")),
              (UsageTotals{0, 7, 0, 0, 0, 0}));
    EXPECT_EQ(usageTotalsFromJson(Json(5)), UsageTotals{});
    // An entry or day that is no object is dropped, not stored empty: "bad" and 2025-03-08 are
    // both missing from the result.
    EXPECT_EQ(dayModelUsageFromJson(Json::parse(R"({"2025-03-07":{"m":{"inputTokens":1},"bad":3},
                                                    "2025-03-08":[]})")),
              (DayModelUsage{{"2025-03-07", {{"m", UsageTotals{1, 0, 0, 0, 0, 0}}}}}));
    EXPECT_TRUE(dayModelUsageFromJson(Json()).empty());
    const DailyRollup r =
        dailyRollupFromJson(Json::parse(R"({"date":7,"byTool":[],"totalTokens":3})"));
    EXPECT_EQ(r, (DailyRollup{"", {}, {}, {}, 0, 3}));
    // A member of byTool that names no tool is left out.
    EXPECT_EQ(dailyRollupFromJson(Json::parse(R"({"byTool":{"codex":{"inputTokens":2},
                                                  "nosuchtool":{"inputTokens":5},"Codex":{}}})"))
                  .byTool,
              (std::map<ToolId, UsageTotals>{{ToolId::Codex, UsageTotals{2, 0, 0, 0, 0, 0}}}));
    // An object with just a date is a rollup; 4 and null are not.
    EXPECT_EQ(dailyRollupsFromJson(Json::parse(R"([{"date":"2025-03-07"}, 4, null])")).size(), 1u);
    EXPECT_TRUE(dailyRollupsFromJson(Json::object()).empty());
}

} // namespace
} // namespace zelk::core
