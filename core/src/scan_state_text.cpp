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

void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

template <typename Number> void appendNumber(std::string& out, Number value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}

// The shortest text that reads back as the same double.
void appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    appendNumber(out, value);
}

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

std::optional<ScanRecord> recordOf(object entry) {
    std::string_view toolText;
    if (entry["tool"].get_string().get(toolText) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    const auto id = toolIdFromText(toolText);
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

} // namespace

std::string writeScanStateDocument(const ScanState& state, int version, std::string_view zone) {
    std::string out = "{\"files\":{";
    bool first = true;
    for (const auto& [path, record] : state) {
        out += first ? "" : ",";
        first = false;
        appendString(out, path);
        out += ':';
        appendRecord(out, record);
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

std::optional<ScanState> readDocument(simdjson::padded_string_view text, int version,
                                      std::string_view zone) {
    simdjson::dom::parser parser;
    object document;
    if (parser.parse(text).get_object().get(document) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    std::int64_t found = 0;
    object files;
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

std::optional<ScanState> readScanStateDocument(std::string_view text, int version,
                                               std::string_view zone) {
    const simdjson::padded_string padded(text);
    return readDocument(padded, version, zone);
}

std::optional<ScanState> readPaddedScanStateDocument(const std::string& text, int version,
                                                     std::string_view zone) {
    if (text.capacity() - text.size() < kScanStatePadding) {
        return readScanStateDocument(text, version, zone);
    }
    return readDocument(simdjson::padded_string_view(text.data(), text.size(), text.capacity()),
                        version, zone);
}

static_assert(kScanStatePadding >= simdjson::SIMDJSON_PADDING);

} // namespace zelk::core
