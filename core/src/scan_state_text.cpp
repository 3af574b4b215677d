// The scan state's file form, written and read without an intermediate JSON value: on years of
// logs it is megabytes, read at every start and by every `zelk report`.

#include "zelk/core/scanner.hpp"
#include "zelk/core/tools.hpp"

#include <charconv>
#include <cmath>
#include <simdjson.h>

namespace zelk::core {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// Escapes just what JSON demands: the quote, the backslash and bytes below 0x20. Bytes from 0x80
// up pass through untouched, so UTF-8 text keeps its form.
void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            // Two digits are enough below 0x20: a newline, 0x0a, ends in the digits 0 and a.
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The result's error code is not looked at because 64 bytes are enough for the types used here: a
// 64-bit integer takes at most 20 characters, the shortest form of a double at most 24.
template <typename Number> void appendNumber(std::string& out, Number value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}

// The shortest text that reads back as the same double.
void appendDouble(std::string& out, double value) {
    // JSON has no text for infinity or NaN. What to_chars writes for them would make the whole
    // document unreadable, so they are stored as 0.
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    appendNumber(out, value);
}

// Both totalsOf readers match these names letter for letter, so a member added or renamed here has
// to change in both of them too.
void appendTotals(std::string& out, const UsageTotals& totals) {
    out += "{\"cacheReadTokens\":";
    appendDouble(out, totals.cacheReadTokens);
    out += ",\"cacheWriteTokens\":";
    appendDouble(out, totals.cacheWriteTokens);
    out += ",\"costUSD\":";
    appendDouble(out, totals.costUSD);
    out += ",\"inputTokens\":";
    appendDouble(out, totals.inputTokens);
    out += ",\"outputTokens\":";
    appendDouble(out, totals.outputTokens);
    out += ",\"unpricedEvents\":";
    appendDouble(out, totals.unpricedEvents);
    out += '}';
}

// Optional members are left out when unset, and the readers then leave them unset as well. A key
// list that is present but empty is still written, which keeps it distinct from no list. The tool
// comes last, though the readers need it first, so they look it up before they walk the members.
void appendRecord(std::string& out, const ScanRecord& record) {
    out += "{\"days\":{";
    bool firstDay = true;
    for (const auto& [date, models] : record.days) {
        out += firstDay ? "" : ",";
        firstDay = false;
        appendString(out, date);
        out += ":{";
        bool firstModel = true;
        for (const auto& [model, totals] : models) {
            out += firstModel ? "" : ",";
            firstModel = false;
            appendString(out, model);
            out += ':';
            appendTotals(out, totals);
        }
        out += '}';
    }
    out += '}';
    // Hashes in one text: 32 digits each, no separator.
    if (record.keys) {
        out += ",\"keyHashes\":\"";
        // Makes room for the digits and the short members after them in one step: 1,000 keys take
        // 32,000 bytes.
        out.reserve(out.size() + record.keys->size() * 32 + 256);
        for (const auto& key : *record.keys) {
            appendHex(out, key);
        }
        out += '"';
    }
    out += ",\"mtimeMs\":";
    appendNumber(out, record.mtimeMs);
    if (record.project) {
        out += ",\"project\":";
        appendString(out, *record.project);
    }
    if (record.retainedSinceMs) {
        out += ",\"retainedSinceMs\":";
        appendNumber(out, *record.retainedSinceMs);
    }
    out += ",\"size\":";
    appendNumber(out, record.size);
    out += ",\"tool\":";
    appendString(out, toText(record.tool));
    out += '}';
}

// Numbers as the lenient reader of the JSON form takes them: anything else reads as 0.
double doubleOf(element value) {
    double number = 0;
    return value.get_double().get(number) == simdjson::SUCCESS ? number : 0;
}

// A fraction is cut off, so 12.9 reads as 12. Negative numbers and those from 2^64 up read as 0;
// the range is tested before the cast because converting a double that does not fit is undefined.
std::uint64_t unsignedOf(element value) {
    switch (value.type()) {
    case element_type::UINT64:
        return value.get_uint64().value_unsafe();
    case element_type::INT64: {
        const std::int64_t number = value.get_int64().value_unsafe();
        return number < 0 ? 0 : static_cast<std::uint64_t>(number);
    }
    case element_type::DOUBLE: {
        const double number = value.get_double().value_unsafe();
        return number >= 0 && number < 0x1p64 ? static_cast<std::uint64_t>(number) : 0;
    }
    default:
        return 0;
    }
}

// The upper bound is an exclusive 2^63 since INT64_MAX has no exact double and would round up to
// it. The lower bound, -2^63, is exact and therefore allowed.
std::int64_t signedOf(element value) {
    switch (value.type()) {
    case element_type::INT64:
        return value.get_int64().value_unsafe();
    case element_type::UINT64: {
        const std::uint64_t number = value.get_uint64().value_unsafe();
        return number > static_cast<std::uint64_t>(INT64_MAX) ? 0
                                                              : static_cast<std::int64_t>(number);
    }
    case element_type::DOUBLE: {
        const double number = value.get_double().value_unsafe();
        return number >= -0x1p63 && number < 0x1p63 ? static_cast<std::int64_t>(number) : 0;
    }
    default:
        return 0;
    }
}

// Members may come in any order. Unknown names are passed over, a missing one keeps the value
// UsageTotals starts with, and of two with the same name the later one counts.
UsageTotals totalsOf(object value) {
    UsageTotals totals;
    for (const auto field : value) {
        const std::string_view key = field.key;
        if (key == "inputTokens") {
            totals.inputTokens = doubleOf(field.value);
        } else if (key == "outputTokens") {
            totals.outputTokens = doubleOf(field.value);
        } else if (key == "cacheWriteTokens") {
            totals.cacheWriteTokens = doubleOf(field.value);
        } else if (key == "cacheReadTokens") {
            totals.cacheReadTokens = doubleOf(field.value);
        } else if (key == "costUSD") {
            totals.costUSD = doubleOf(field.value);
        } else if (key == "unpricedEvents") {
            totals.unpricedEvents = doubleOf(field.value);
        }
    }
    return totals;
}

// Reads one file's entry from the parsed tree. Only the tool can reject the entry; any other
// member of the wrong type is skipped or read as 0, and the rest of the record is kept.
// fastRecordOf has to give the same result, so a change to one belongs in the other.
std::optional<ScanRecord> recordOf(object entry) {
    std::string_view toolText;
    if (entry["tool"].get_string().get(toolText) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    const auto id = toolIdFromText(toolText);
    // The id is tested first because the second test dereferences it. A tool with no log roots is
    // turned away like an unknown one.
    if (!id || toolOf(*id).logRoots.empty()) {
        return std::nullopt;
    }
    ScanRecord record;
    record.tool = *id;
    for (const auto field : entry) {
        const std::string_view key = field.key;
        if (key == "size") {
            record.size = unsignedOf(field.value);
        } else if (key == "mtimeMs") {
            record.mtimeMs = signedOf(field.value);
        } else if (key == "project") {
            std::string_view project;
            if (field.value.get_string().get(project) == simdjson::SUCCESS) {
                record.project = std::string(project);
            }
        } else if (key == "days") {
            object days;
            if (field.value.get_object().get(days) != simdjson::SUCCESS) {
                continue;
            }
            for (const auto day : days) {
                object models;
                if (day.value.get_object().get(models) != simdjson::SUCCESS) {
                    continue;
                }
                // The day is entered before its models are read, so a day without one usable model
                // stays in the record as an empty day.
                ModelUsage& row = record.days[std::string(day.key)];
                for (const auto model : models) {
                    object totals;
                    if (model.value.get_object().get(totals) == simdjson::SUCCESS) {
                        row.emplace(std::string(model.key), totalsOf(totals));
                    }
                }
            }
        } else if (key == "keys") {
            // The texts an older Zelk kept, hashed as the parser hashes them now.
            simdjson::dom::array keys;
            if (field.value.get_array().get(keys) != simdjson::SUCCESS) {
                continue;
            }
            // The list is made only once the array is known to be one. Texts and hashes go into
            // the same list, so an entry that holds both forms keeps the keys of both.
            if (!record.keys) {
                record.keys.emplace();
            }
            record.keys->reserve(record.keys->size() + keys.size());
            for (const auto item : keys) {
                std::string_view text;
                if (item.get_string().get(text) == simdjson::SUCCESS) {
                    record.keys->push_back(RequestKey::of(text));
                }
            }
        } else if (key == "keyHashes") {
            std::string_view hashes;
            if (field.value.get_string().get(hashes) != simdjson::SUCCESS) {
                continue;
            }
            if (!record.keys) {
                record.keys.emplace();
            }
            appendKeyHashes(hashes, *record.keys);
        } else if (key == "retainedSinceMs") {
            if (field.value.is_number()) {
                record.retainedSinceMs = signedOf(field.value);
            }
        }
    }
    return record;
}

// The same reading on demand: nothing but the values read is decoded, and the key hashes are
// decoded straight from the text. Any fault but a mistyped member ends it, and the whole
// document is then read as above.
namespace od = simdjson::ondemand;

// Carries no details, since its one catcher, readPaddedScanStateDocument, does the same for every
// fault: it starts over with readDocument.
class Fault {};

// Sorts a read into three outcomes: true with the value in `out`, false for a wrong type, which
// the caller skips or replaces by a default, and a Fault for any other error.
template <typename T> bool take(simdjson::simdjson_result<T>&& result, T& out) {
    const auto error = std::move(result).get(out);
    if (error == simdjson::SUCCESS) {
        return true;
    }
    if (error == simdjson::INCORRECT_TYPE) {
        return false;
    }
    throw Fault{};
}

// For reads with no default to fall back on: here a wrong type is a Fault as well.
template <typename T> void need(simdjson::simdjson_result<T>&& result, T& out) {
    if (std::move(result).get(out) != simdjson::SUCCESS) {
        throw Fault{};
    }
}

double doubleOf(od::value value) {
    double number = 0;
    return take(value.get_double(), number) ? number : 0;
}

// The same ranges as the reader on the parsed tree: -5 and 2^64 give 0, 12.9 gives 12. The two
// must agree, or a record's size would depend on which reader got to it.
std::uint64_t unsignedOf(od::value value) {
    od::number number;
    if (!take(value.get_number(), number)) {
        return 0;
    }
    switch (number.get_number_type()) {
    case od::number_type::unsigned_integer:
        return number.get_uint64();
    case od::number_type::signed_integer: {
        const std::int64_t signedNumber = number.get_int64();
        return signedNumber < 0 ? 0 : static_cast<std::uint64_t>(signedNumber);
    }
    case od::number_type::floating_point_number: {
        const double real = number.get_double();
        return real >= 0 && real < 0x1p64 ? static_cast<std::uint64_t>(real) : 0;
    }
    default:
        // A kind of number not handled above is left to readDocument, which reads the whole text
        // again.
        throw Fault{};
    }
}

// Keeps the limits of the tree reader's signedOf: below -2^63 or from 2^63 up the result is 0, and
// a fraction is cut towards zero, so -1.5 gives -1.
std::int64_t signedOf(od::value value) {
    od::number number;
    if (!take(value.get_number(), number)) {
        return 0;
    }
    switch (number.get_number_type()) {
    case od::number_type::signed_integer:
        return number.get_int64();
    case od::number_type::unsigned_integer: {
        const std::uint64_t unsignedNumber = number.get_uint64();
        return unsignedNumber > static_cast<std::uint64_t>(INT64_MAX)
                   ? 0
                   : static_cast<std::int64_t>(unsignedNumber);
    }
    case od::number_type::floating_point_number: {
        const double real = number.get_double();
        return real >= -0x1p63 && real < 0x1p63 ? static_cast<std::int64_t>(real) : 0;
    }
    default:
        throw Fault{};
    }
}

// Call it once per field, since unescaping consumes the key; callers keep the result and compare
// that. The view points into the parser's buffer, so a name that goes into the record is copied to
// a std::string.
std::string_view keyOf(od::field& field) {
    std::string_view key;
    need(field.unescaped_key(), key);
    return key;
}

// Follows the tree reader's rules for unknown, missing and repeated names. Each step of the loop
// can itself fail, because the text is parsed while it is walked, hence the check on every field.
UsageTotals totalsOf(od::object value) {
    UsageTotals totals;
    for (auto result : value) {
        od::field field;
        need(std::move(result), field);
        const std::string_view key = keyOf(field);
        if (key == "inputTokens") {
            totals.inputTokens = doubleOf(field.value());
        } else if (key == "outputTokens") {
            totals.outputTokens = doubleOf(field.value());
        } else if (key == "cacheWriteTokens") {
            totals.cacheWriteTokens = doubleOf(field.value());
        } else if (key == "cacheReadTokens") {
            totals.cacheReadTokens = doubleOf(field.value());
        } else if (key == "costUSD") {
            totals.costUSD = doubleOf(field.value());
        } else if (key == "unpricedEvents") {
            totals.unpricedEvents = doubleOf(field.value());
        }
    }
    return totals;
}

// Goes over the entry twice, first for the tool and then for all members in the order they stand.
// An entry with no usable tool gives nullopt and costs no second reading of the document, while
// broken JSON throws.
std::optional<ScanRecord> fastRecordOf(od::object entry) {
    od::value toolValue;
    std::string_view toolText;
    // The plain error code is kept here because take would throw for a missing member, and an
    // entry without a tool is only to be skipped.
    const auto found = entry.find_field_unordered("tool").get(toolValue);
    if (found == simdjson::NO_SUCH_FIELD) {
        return std::nullopt;
    }
    if (found != simdjson::SUCCESS) {
        throw Fault{};
    }
    if (!take(toolValue.get_string(), toolText)) {
        return std::nullopt;
    }
    const auto id = toolIdFromText(toolText);
    if (!id || toolOf(*id).logRoots.empty()) {
        return std::nullopt;
    }
    ScanRecord record;
    record.tool = *id;
    bool rewound = false;
    // The lookup has moved the parser forward, and the writer puts the tool last, so without going
    // back the loop would miss the members before it.
    need(entry.reset(), rewound);
    for (auto result : entry) {
        od::field field;
        need(std::move(result), field);
        const std::string_view key = keyOf(field);
        od::value value = field.value();
        if (key == "size") {
            record.size = unsignedOf(value);
        } else if (key == "mtimeMs") {
            record.mtimeMs = signedOf(value);
        } else if (key == "project") {
            std::string_view project;
            if (take(value.get_string(), project)) {
                record.project = std::string(project);
            }
        } else if (key == "days") {
            od::object days;
            if (!take(value.get_object(), days)) {
                continue;
            }
            for (auto dayResult : days) {
                od::field day;
                need(std::move(dayResult), day);
                // Copied at once, as the view belongs to the parser, and used as the map key only
                // if the day turns out to hold an object.
                const std::string date(keyOf(day));
                od::object models;
                if (!take(day.value().get_object(), models)) {
                    continue;
                }
                ModelUsage& row = record.days[date];
                for (auto modelResult : models) {
                    od::field model;
                    need(std::move(modelResult), model);
                    std::string name(keyOf(model));
                    od::object totals;
                    if (take(model.value().get_object(), totals)) {
                        UsageTotals read = totalsOf(totals);
                        row.emplace(std::move(name), read);
                    }
                }
            }
        } else if (key == "keys") {
            od::array keys;
            if (!take(value.get_array(), keys)) {
                continue;
            }
            if (!record.keys) {
                record.keys.emplace();
            }
            for (auto item : keys) {
                od::value element;
                need(std::move(item), element);
                std::string_view text;
                if (take(element.get_string(), text)) {
                    record.keys->push_back(RequestKey::of(text));
                }
            }
        } else if (key == "keyHashes") {
            // The type is asked first because it does not consume the value, and raw_json_token
            // would hand out the text of a number or an array just as readily.
            od::json_type type;
            need(value.type(), type);
            if (type != od::json_type::string) {
                continue;
            }
            // Digits need no unescaping: read in place unless the text holds an escape.
            const std::string_view token = value.raw_json_token();
            // The token starts at the opening quote and may have white space after the closing
            // one, so the end is searched from the back. For one key the closing quote is at 33,
            // and 32 characters are taken from position 1. If only the opening quote is found, the
            // length is 0.
            const std::size_t close = token.rfind('"');
            std::string_view hashes = token.substr(1, close == 0 ? 0 : close - 1);
            // An escape makes the raw text differ from the string it stands for, so only then is
            // it decoded into the parser's buffer.
            if (hashes.find('\\') != std::string_view::npos &&
                value.get_string().get(hashes) != simdjson::SUCCESS) {
                throw Fault{};
            }
            if (!record.keys) {
                record.keys.emplace();
            }
            appendKeyHashes(hashes, *record.keys);
        } else if (key == "retainedSinceMs") {
            od::json_type type;
            need(value.type(), type);
            // Tested here because signedOf turns a wrong type into 0, which would set the member
            // where it should stay unset.
            if (type == od::json_type::number) {
                record.retainedSinceMs = signedOf(value);
            }
        }
    }
    return record;
}

// Returns nullopt for a document of another version, which is a final answer, and throws Fault
// where the text has to be read the other way. Records gathered before a Fault are dropped with
// `state`, so the second reading starts from nothing.
std::optional<ScanState> readOnDemand(simdjson::padded_string_view text, int version,
                                      std::string_view zone) {
    od::parser parser;
    od::document document;
    if (parser.iterate(text).get(document) != simdjson::SUCCESS) {
        throw Fault{};
    }
    od::object root;
    need(document.get_object(), root);
    std::int64_t found = 0;
    need(root.find_field_unordered("version").get_int64(), found);
    if (found != version) {
        return std::nullopt;
    }
    std::string_view madeIn;
    // The writer leaves out an empty zone, so a missing one reads as empty and matches a caller
    // who passes an empty zone. A zone that is not a string is treated alike.
    if (const auto error = root.find_field_unordered("zone").get_string().get(madeIn);
        error != simdjson::SUCCESS) {
        if (error != simdjson::NO_SUCH_FIELD && error != simdjson::INCORRECT_TYPE) {
            throw Fault{};
        }
        madeIn = {};
    }
    const std::string madeInZone(madeIn);
    od::object files;
    // Fetched after version and zone, since walking the files uses up that part of the text and
    // both values decide what is kept from it.
    need(root.find_field_unordered("files").get_object(), files);
    const bool onlyRetained = madeInZone != zone;
    ScanState state;
    for (auto result : files) {
        od::field file;
        need(std::move(result), file);
        std::string path(keyOf(file));
        od::object entry;
        // The path was copied above, before the parser went on to the entry. An entry that is not
        // an object is passed over, and the loop moves to the next file by itself.
        if (!take(file.value().get_object(), entry)) {
            continue;
        }
        if (auto record = fastRecordOf(entry); record && (!onlyRetained || record->retained())) {
            state.emplace_back(std::move(path), std::move(*record));
        }
    }
    return state;
}

} // namespace

// Writes the document that the two readers below take, with files, version and, unless it is
// empty, zone. Records keep the order they have in `state`, and the text is the same with or
// without `parallel`.
std::string writeScanStateDocument(const ScanState& state, int version, std::string_view zone,
                                   const ParallelFor& parallel) {
    // About the length of each record's text: room for the whole text at once, since
    // megabytes grown by doubling would be copied and faulted in several times over.
    const auto estimate = [&state](std::size_t begin, std::size_t end) {
        std::size_t bytes = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const auto& [path, record] = state[i];
            // Only a guess, used for reserving: escapes can make the text longer, and the string
            // then grows as usual. A path of 40, a project of 10, no keys, and one day of 10 with
            // one model of 12 characters come to 40 + 192 + 10 + 18 + 204 = 464.
            bytes += path.size() + 192 + (record.project ? record.project->size() : 0) +
                     (record.keys ? record.keys->size() * 32 : 0);
            for (const auto& [date, models] : record.days) {
                bytes += date.size() + 8;
                for (const auto& [model, totals] : models) {
                    bytes += model.size() + 192;
                }
            }
        }
        return bytes;
    };
    const auto appendRecords = [&state](std::string& out, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            // No comma before the first record of a range, so the caller has to put one between
            // two ranges.
            if (i != begin) {
                out += ',';
            }
            appendString(out, state[i].first);
            out += ':';
            appendRecord(out, state[i].second);
        }
    };
    // With a parallel loop, the second half of the records is written on another thread and
    // appended: on years of logs the text is megabytes.
    const std::size_t half = parallel && state.size() > 1 ? state.size() / 2 : state.size();
    std::string out;
    std::string rest;
    // Part 0 touches only `out` and part 1 only `rest`, and both just read `state`, so the two may
    // run at the same time.
    const auto write = [&](std::size_t part) {
        if (part == 0) {
            // Reserved for all records, not just the first half, so that appending `rest` normally
            // needs no new allocation.
            out.reserve(64 + zone.size() + estimate(0, state.size()));
            out += "{\"files\":{";
            appendRecords(out, 0, half);
        } else {
            rest.reserve(estimate(half, state.size()));
            appendRecords(rest, half, state.size());
        }
    };
    if (half < state.size()) {
        // Both parts have to be finished when this returns, because `rest` is read right after.
        // Each half holds at least one record here, so the comma never stands alone.
        parallel(2, write);
        out += ',';
        out += rest;
    } else {
        write(0);
    }
    out += "},\"version\":";
    appendNumber(out, version);
    if (!zone.empty()) {
        out += ",\"zone\":";
        appendString(out, zone);
    }
    out += "}";
    return out;
}

namespace {

// Parses the whole text into a tree first, so broken JSON anywhere gives nullopt. The strings in
// the tree belong to the local parser, which is why paths and names are copied into the state.
std::optional<ScanState> readDocument(simdjson::padded_string_view text, int version,
                                      std::string_view zone) {
    simdjson::dom::parser parser;
    object document;
    if (parser.parse(text).get_object().get(document) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    std::int64_t found = 0;
    object files;
    // A missing or mistyped version counts as a different one. With no files object there is
    // nothing to read, while an empty one gives an empty state, which is not the same as nullopt.
    if (document["version"].get_int64().get(found) != simdjson::SUCCESS || found != version ||
        document["files"].get_object().get(files) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    std::string_view madeIn;
    if (document["zone"].get_string().get(madeIn) != simdjson::SUCCESS) {
        madeIn = {};
    }
    // Its dates are another zone's: the logs are read afresh, but usage of logs that are
    // gone cannot be, so it stays with the dates it has.
    const bool onlyRetained = madeIn != zone;
    ScanState state;
    state.reserve(files.size());
    for (const auto file : files) {
        object entry;
        if (file.value.get_object().get(entry) != simdjson::SUCCESS) {
            continue;
        }
        if (auto record = recordOf(entry); record && (!onlyRetained || record->retained())) {
            state.emplace_back(std::string(file.key), std::move(*record));
        }
    }
    return state;
}

} // namespace

// Takes text with no spare bytes behind it: the copy adds the padding simdjson needs, at the price
// of a second text in memory.
std::optional<ScanState> readScanStateDocument(std::string_view text, int version,
                                               std::string_view zone) {
    const simdjson::padded_string padded(text);
    return readDocument(padded, version, zone);
}

// `readable` counts the bytes that may be read from the start of the text, the text included. With
// enough of them past the end the text is parsed in place, otherwise it is copied first.
std::optional<ScanState> readPaddedScanStateDocument(std::string_view text, std::size_t readable,
                                                     int version, std::string_view zone) {
    // The first test keeps the subtraction from wrapping: with 100 readable bytes and a text of
    // 120, the difference would become a huge number and pass as ample padding.
    if (readable < text.size() || readable - text.size() < kScanStatePadding) {
        return readScanStateDocument(text, version, zone);
    }
    const simdjson::padded_string_view padded(text.data(), text.size(), readable);
    try {
        return readOnDemand(padded, version, zone);
    } catch (const Fault&) {
        return readDocument(padded, version, zone);
    }
}

// Counts the string's capacity as readable, so a caller who reserves kScanStatePadding bytes
// beyond the text avoids the copy.
std::optional<ScanState> readPaddedScanStateDocument(const std::string& text, int version,
                                                     std::string_view zone) {
    return readPaddedScanStateDocument(text, text.capacity(), version, zone);
}

// The check above measures with kScanStatePadding, while simdjson may read up to its own padding
// past the end. Were ours smaller, a text could pass the check with too little room behind it.
static_assert(kScanStatePadding >= simdjson::SIMDJSON_PADDING);

} // namespace zelk::core
