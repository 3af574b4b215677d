/*
 * Turns usage totals and daily rollups into JSON values and back, and reads and writes JSON text
 * within limits. Reading values is lenient: a missing or mistyped member becomes zero or is
 * skipped, while parsing text reports size, depth and syntax errors. One templated writer serves
 * both output and measuring, so the size reported for a value is the length of the text that would
 * be written. Nesting is limited on the way in and on the way out, because the writer recurses.
 */
#include "zelk/core/json.hpp"

#include "zelk/core/money.hpp"
#include "zelk/core/tools.hpp"
#include "zelk/core/utf8.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace zelk::core {
namespace {

Json totalsMap(const std::map<std::string, UsageTotals>& map) {
    Json out = Json::object();
    for (const auto& [name, totals] : map) {
        out[name] = toJson(totals);
    }
    return out;
}

Json totalsMap(const std::map<ToolId, UsageTotals>& map) {
    Json out = Json::object();
    for (const auto& [tool, totals] : map) {
        out[std::string(toText(tool))] = toJson(totals);
    }
    return out;
}

// Accepts integers as well as floats, which matters because writeDouble stores 5.0 as "5" and it
// parses back as an integer. A numeric string such as "5" reads as 0.
double numberOr0(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::map<std::string, UsageTotals> totalsMapFromJson(const Json& object, const char* key) {
    std::map<std::string, UsageTotals> out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object()) {
        return out;
    }
    for (const auto& [name, totals] : it->items()) {
        if (totals.is_object()) {
            out.emplace(name, usageTotalsFromJson(totals));
        }
    }
    return out;
}

// Members that name no tool are left out.
std::map<ToolId, UsageTotals> toolTotalsFromJson(const Json& object, const char* key) {
    // Should two names give the same tool, emplace keeps the first in name order and drops the
    // other.
    std::map<ToolId, UsageTotals> out;
    for (auto& [name, totals] : totalsMapFromJson(object, key)) {
        if (const auto tool = toolIdFromText(name)) {
            out.emplace(*tool, totals);
        }
    }
    return out;
}

// Counts what a writer would append, for sizing a value without writing it.
struct ByteCounter {
    std::size_t size = 0;
    // These overloads mirror the std::string calls the write functions make. A new kind of append
    // in the writer needs a counterpart here that adds the same number of bytes, or storeJsonSize
    // stops matching writeStoreJson.
    ByteCounter& operator+=(char) {
        ++size;
        return *this;
    }
    ByteCounter& operator+=(std::string_view text) {
        size += text.size();
        return *this;
    }
    void append(const char* begin, const char* end) {
        size += static_cast<std::size_t>(end - begin);
    }
    void append(std::size_t count, char) { size += count; }
};

template <typename Out> void writeString(Out& out, std::string_view raw) {
    // A text that is not UTF-8 would make the whole file unreadable; mend it instead.
    std::string mended;
    if (!isValidUtf8(raw)) {
        mended = decodeUtf8(raw);
        // raw now views mended, which is declared outside this block so that it outlives the loop
        // below.
        raw = mended;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : raw) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and would
        // pass the c < 0x20 test. As it is, multi-byte characters are copied through unescaped.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += std::string_view("\\\"");
            break;
        case '\\':
            out += std::string_view("\\\\");
            break;
        case '\b':
            out += std::string_view("\\b");
            break;
        case '\f':
            out += std::string_view("\\f");
            break;
        case '\n':
            out += std::string_view("\\n");
            break;
        case '\r':
            out += std::string_view("\\r");
            break;
        case '\t':
            out += std::string_view("\\t");
            break;
        default:
            if (c < 0x20) {
                out += std::string_view("\\u00");
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

template <typename Out> void writeDouble(Out& out, double value) {
    if (!std::isfinite(value)) {
        out += std::string_view("null"); // JSON has no infinities; JSON.stringify writes null too
        return;
    }
    // Negative zero equals 0 too, so it is written without its sign.
    if (value == 0) {
        out += '0';
        return;
    }
    if (value == std::trunc(value)) {
        // Whole numbers as plain digits at any magnitude: 1e21 is written out.
        char buf[400];
        // The largest double has 309 digits before the point, so with a sign it fits in 400 bytes
        // and the conversion cannot run out of room.
        const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
        out.append(buf, result.ptr);
        return;
    }
    out += std::string_view(formatJsNumber(value));
}

template <typename Out> void writeIndent(Out& out, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Recursion as deep as the value, which is bounded here.
template <typename Out> void writeValue(Out& out, const Json& value, int depth) {
    // The outermost value has depth 0 and scalars count as well. With a limit of 2, [[1]] is
    // written because 1 lies at depth 2, while [[[1]]] throws. Text that passes jsonNestingDepth
    // with the same limit can therefore be written. storeJsonSize throws in the same cases as
    // writeStoreJson.
    if (depth > kMaxJsonDepth) {
        throw std::length_error("the value nests deeper than " + std::to_string(kMaxJsonDepth) +
                                " levels");
    }
    switch (value.type()) {
    case Json::value_t::object: {
        if (value.empty()) {
            out += std::string_view("{}");
            return;
        }
        out += std::string_view("{\n");
        bool first = true;
        for (const auto& [name, member] : value.items()) {
            // The separator goes before each member but the first, which leaves no comma after the
            // last one.
            if (!first) {
                out += std::string_view(",\n");
            }
            first = false;
            writeIndent(out, depth + 1);
            // Names get the same escaping and UTF-8 mending as string values.
            writeString(out, name);
            out += std::string_view(": ");
            writeValue(out, member, depth + 1);
        }
        out += '\n';
        writeIndent(out, depth);
        out += '}';
        return;
    }
    case Json::value_t::array: {
        if (value.empty()) {
            out += std::string_view("[]");
            return;
        }
        out += std::string_view("[\n");
        bool first = true;
        for (const Json& element : value) {
            if (!first) {
                out += std::string_view(",\n");
            }
            first = false;
            writeIndent(out, depth + 1);
            writeValue(out, element, depth + 1);
        }
        out += '\n';
        writeIndent(out, depth);
        out += ']';
        return;
    }
    case Json::value_t::string:
        writeString(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::boolean:
        out += std::string_view(value.get<bool>() ? "true" : "false");
        return;
    // Signed and unsigned integers are written from their own 64-bit types; going through double
    // would lose digits above 2^53.
    case Json::value_t::number_integer:
        out += std::string_view(std::to_string(value.get<std::int64_t>()));
        return;
    case Json::value_t::number_unsigned:
        out += std::string_view(std::to_string(value.get<std::uint64_t>()));
        return;
    case Json::value_t::number_float:
        writeDouble(out, value.get<double>());
        return;
    default: // null, binary, discarded
        out += std::string_view("null");
        return;
    }
}

} // namespace

// These names must match the ones usageTotalsFromJson looks up. A name changed on one side only
// raises no error: the figure just reads back as 0.
Json toJson(const UsageTotals& totals) {
    return Json{{"inputTokens", totals.inputTokens},
                {"outputTokens", totals.outputTokens},
                {"cacheWriteTokens", totals.cacheWriteTokens},
                {"cacheReadTokens", totals.cacheReadTokens},
                {"costUSD", totals.costUSD},
                {"unpricedEvents", totals.unpricedEvents}};
}

Json toJson(const DayModelUsage& days) {
    Json out = Json::object();
    for (const auto& [date, models] : days) {
        out[date] = totalsMap(models);
    }
    return out;
}

Json toJson(const DailyRollup& rollup) {
    return Json{{"date", rollup.date},
                {"byTool", totalsMap(rollup.byTool)},
                {"byModel", totalsMap(rollup.byModel)},
                {"byProject", totalsMap(rollup.byProject)},
                {"totalCostUSD", rollup.totalCostUSD},
                {"totalTokens", rollup.totalTokens}};
}

Json toJson(const std::vector<DailyRollup>& rollups) {
    Json out = Json::array();
    for (const DailyRollup& rollup : rollups) {
        out.push_back(toJson(rollup));
    }
    return out;
}

UsageTotals usageTotalsFromJson(const Json& value) {
    UsageTotals totals;
    if (!value.is_object()) {
        return totals;
    }
    totals.inputTokens = numberOr0(value, "inputTokens");
    totals.outputTokens = numberOr0(value, "outputTokens");
    totals.cacheWriteTokens = numberOr0(value, "cacheWriteTokens");
    totals.cacheReadTokens = numberOr0(value, "cacheReadTokens");
    totals.costUSD = numberOr0(value, "costUSD");
    totals.unpricedEvents = numberOr0(value, "unpricedEvents");
    return totals;
}

DayModelUsage dayModelUsageFromJson(const Json& value) {
    DayModelUsage days;
    if (!value.is_object()) {
        return days;
    }
    for (const auto& [date, models] : value.items()) {
        if (!models.is_object()) {
            continue;
        }
        // The row is created before its models are read, so a date with no usable models still
        // comes back as an empty row.
        ModelUsage& row = days[date];
        for (const auto& [model, totals] : models.items()) {
            if (totals.is_object()) {
                row.emplace(model, usageTotalsFromJson(totals));
            }
        }
    }
    return days;
}

// A value that is not an object gives a default rollup. The two totals are taken as stored, not
// summed again from the maps, and the date's format is not checked.
DailyRollup dailyRollupFromJson(const Json& value) {
    DailyRollup rollup;
    if (!value.is_object()) {
        return rollup;
    }
    if (const auto it = value.find("date"); it != value.end() && it->is_string()) {
        rollup.date = it->get<std::string>();
    }
    rollup.byTool = toolTotalsFromJson(value, "byTool");
    rollup.byModel = totalsMapFromJson(value, "byModel");
    rollup.byProject = totalsMapFromJson(value, "byProject");
    rollup.totalCostUSD = numberOr0(value, "totalCostUSD");
    rollup.totalTokens = numberOr0(value, "totalTokens");
    return rollup;
}

// Elements keep their order, and those that are not objects are skipped. An empty object still
// yields a rollup with default values.
std::vector<DailyRollup> dailyRollupsFromJson(const Json& value) {
    std::vector<DailyRollup> rollups;
    if (!value.is_array()) {
        return rollups;
    }
    for (const Json& element : value) {
        if (element.is_object()) {
            rollups.push_back(dailyRollupFromJson(element));
        }
    }
    return rollups;
}

// Counts open brackets in one pass without recursion or parsing, skipping those inside strings:
// {"a":[1,"]"]} gives 2, and a lone scalar gives 0. Once the depth passes stopAt it returns stopAt
// + 1 without reading on, so a larger result says only that the limit was exceeded.
int jsonNestingDepth(std::string_view text, int stopAt) {
    int depth = 0;
    int deepest = 0;
    bool inText = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inText) {
            if (c == '\\') {
                ++i; // the escaped character, a quote included
            } else if (c == '"') {
                inText = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inText = true;
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > stopAt) {
                    return stopAt + 1;
                }
            }
            break;
        case ']':
        case '}':
            // Stray closing brackets can take depth below zero. Such text is not valid JSON, so
            // parseBoundedJson still rejects it at the parse.
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

// Uses MiB only when nothing is lost by it: 2097152 gives "2 MiB", 1500 gives "1500 bytes". Zero
// is excluded because it divides evenly and would read "0 MiB".
std::string byteCount(std::size_t bytes) {
    if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// The cheapest check comes first, so an oversized text is never scanned. A text of exactly
// maxBytes is accepted. The messages start with a verb, leaving the caller to put the subject in
// front.
Result<Json> parseBoundedJson(std::string_view text, const JsonBounds& bounds) {
    if (text.size() > bounds.maxBytes) {
        return Error{"is larger than " + byteCount(bounds.maxBytes) + " (" +
                     std::to_string(text.size()) + " bytes)"};
    }
    // Checked before parsing: the parser itself is iterative, but copying, comparing and
    // writing a value recurse as deep as it nests.
    if (jsonNestingDepth(text, bounds.maxDepth) > bounds.maxDepth) {
        return Error{"nests deeper than " + std::to_string(bounds.maxDepth) + " levels"};
    }
    // The false argument turns parse exceptions off: a syntax error comes back as a discarded
    // value, which must be tested before use.
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return Error{"is not JSON"};
    }
    return value;
}

// Indents by two spaces a level and ends without a line feed. Throws std::length_error when the
// value nests too deep.
std::string writeStoreJson(const Json& value) {
    std::string out;
    writeValue(out, value, 0);
    return out;
}

// Walks the whole value as writing does, so it saves the memory for the text but not the time.
std::size_t storeJsonSize(const Json& value) {
    ByteCounter counter;
    writeValue(counter, value, 0);
    return counter.size;
}

} // namespace zelk::core
