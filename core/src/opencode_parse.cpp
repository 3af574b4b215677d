/*
 * Turns the messages and parts of one stored session into usage events, and finds the folder a
 * message belongs to. The session parser runs in two passes: parts come first, so that the counts
 * of finished steps are grouped by message id, then the messages are walked and each takes its
 * step sum or, with no steps, its own counts. Data that does not parse or lacks a needed field
 * drops only that part or message, so one bad row does not end the import.
 */
#include "zelk/core/opencode_parse.hpp"

#include "usage_numbers.hpp"
#include "zelk/core/date_key.hpp"

#include <unordered_map>
#include <unordered_set>

namespace zelk::core {
namespace {

using detail::costMember;
using detail::countMember;
using detail::objectMember;
using detail::textMember;

// A message or a part is a small object; anything larger is not one the tool wrote.
constexpr JsonBounds kBounds{16u << 20, 32};

// None when the text breaks the bounds, does not parse or holds a valid value that is no object,
// such as an array; callers can then look up members without testing the type again.
std::optional<Json> parseObject(const std::string& text) {
    auto value = parseBoundedJson(text, kBounds);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return std::move(value).value();
}

struct Counts {
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    double cacheWrite = 0;
    // Kept apart from 0, so that a record with no cost can be told from one that states a cost of
    // 0.
    std::optional<double> cost;
};

// The `tokens` and `cost` members of a message or step; none when a count is hostile.
std::optional<Counts> countsOf(const Json& object) {
    Counts counts;
    counts.cost = costMember(object, "cost");
    const Json* tokens = objectMember(object, "tokens");
    // A record without tokens still counts: its counts stay 0 and its cost, read above, is
    // returned.
    if (tokens == nullptr) {
        return counts;
    }
    double reasoning = 0;
    // One refused count rejects the whole record, since a partial sum would look like a real,
    // lower usage.
    if (!countMember(*tokens, "input", counts.input) ||
        !countMember(*tokens, "output", counts.output) ||
        !countMember(*tokens, "reasoning", reasoning)) {
        return std::nullopt;
    }
    counts.output += reasoning; // billed at the output rate
    if (const Json* cache = objectMember(*tokens, "cache")) {
        if (!countMember(*cache, "read", counts.cacheRead) ||
            !countMember(*cache, "write", counts.cacheWrite)) {
            return std::nullopt;
        }
    }
    return counts;
}

// The total has no cost until a step brings one. Steps costing 0.01, nothing and 0.02 give 0.03,
// while steps that all lack a cost leave it empty.
void add(Counts& total, const Counts& step) {
    total.input += step.input;
    total.output += step.output;
    total.cacheRead += step.cacheRead;
    total.cacheWrite += step.cacheWrite;
    if (step.cost) {
        total.cost = total.cost.value_or(0) + *step.cost;
    }
}

bool aborted(const Json& message) {
    const Json* error = objectMember(message, "error");
    const std::string* name = error ? textMember(*error, "name") : nullptr;
    return name != nullptr && *name == "MessageAbortedError";
}

// `modelID` in the older form, `model.id` in the newer.
const std::string* modelOf(const Json& message) {
    if (const std::string* id = textMember(message, "modelID")) {
        return id;
    }
    const Json* model = objectMember(message, "model");
    return model ? textMember(*model, "id") : nullptr;
}

std::optional<double> createdMsOf(const Json& message) {
    const Json* time = objectMember(message, "time");
    if (time == nullptr) {
        return std::nullopt;
    }
    const auto it = time->find("created");
    if (it == time->end() || !it->is_number()) {
        return std::nullopt;
    }
    const double ms = it->get<double>();
    // Years 1970 to 9999: a time that gives a date at all.
    if (!(ms >= 0 && ms < 253402300800000.0)) {
        return std::nullopt;
    }
    return ms;
}

} // namespace

std::vector<UsageEvent> parseOpenCodeSession(const OpenCodeSession& session, ToolId tool) {
    // Step counts per message, each part once.
    std::unordered_map<std::string, std::vector<Counts>> steps;
    std::unordered_set<std::string> partsSeen;
    std::unordered_set<std::string> brokenSteps; // a hostile step spoils its message
    for (const OpenCodePart& part : session.parts) {
        // The text search is cheap and spares most other parts a JSON parse. It proves nothing by
        // itself, because the words may stand in any string of the part, so the type is tested
        // again after parsing. It also runs before the insert, so a part without the words does
        // not claim its id.
        if (part.data.find("step-finish") == std::string::npos ||
            !partsSeen.insert(part.id).second) {
            continue;
        }
        const auto value = parseObject(part.data);
        const std::string* type = value ? textMember(*value, "type") : nullptr;
        if (type == nullptr || *type != "step-finish") {
            continue;
        }
        if (auto counts = countsOf(*value)) {
            steps[part.messageId].push_back(*counts);
        } else {
            // Good steps of the same message may already be in the other map; the message loop
            // tests this set first, so they are not used.
            brokenSteps.insert(part.messageId);
        }
    }

    std::vector<UsageEvent> events;
    std::unordered_set<std::string> messagesSeen;
    for (const OpenCodeMessage& row : session.messages) {
        // The first row with an id claims it, even if that row is then skipped for bad data; a
        // later duplicate is not tried in its place.
        if (row.id.empty() || !messagesSeen.insert(row.id).second) {
            continue;
        }
        const auto message = parseObject(row.data);
        if (!message) {
            continue;
        }
        // The role on the row wins over the one inside the JSON, which is read only when the row
        // has none.
        const std::string* role = row.role ? &*row.role : textMember(*message, "role");
        if (role == nullptr || *role != "assistant" || aborted(*message) ||
            brokenSteps.contains(row.id)) {
            continue;
        }
        const std::string* model = modelOf(*message);
        // The time inside the message comes first; the row's own time fills in when that is
        // missing or out of range.
        const std::optional<double> createdMs =
            createdMsOf(*message) ? createdMsOf(*message) : row.createdMs;
        if (model == nullptr || !createdMs) {
            continue;
        }
        Counts counts;
        // Step counts replace the message's own counts and are not added to them, as both describe
        // the same usage. With steps at hand the message's own tokens are not read at all.
        if (const auto found = steps.find(row.id); found != steps.end()) {
            for (const Counts& step : found->second) {
                add(counts, step);
            }
        } else if (const auto own = countsOf(*message)) {
            counts = *own;
        } else {
            continue;
        }
        // A record with no tokens but a positive cost passes this test and becomes an event.
        if (counts.input + counts.output + counts.cacheRead + counts.cacheWrite == 0 &&
            counts.cost.value_or(0) == 0) {
            continue; // nothing billed yet
        }
        UsageEvent event;
        event.tool = tool;
        event.timestamp = toIsoUtc(*createdMs);
        event.model = *model;
        event.inputTokens = counts.input;
        event.outputTokens = counts.output;
        event.cacheReadTokens = counts.cacheRead;
        event.cacheWriteTokens = counts.cacheWrite;
        // A cost of 0 is what the tool writes for a model it has no price for.
        if (counts.cost && *counts.cost > 0) {
            event.recordedCostUSD = counts.cost;
        }
        events.push_back(std::move(event));
    }
    return events;
}

std::optional<std::string> openCodeMessageProject(const std::string& data) {
    const auto message = parseObject(data);
    const Json* path = message ? objectMember(*message, "path") : nullptr;
    if (path == nullptr) {
        return std::nullopt;
    }
    // The root is preferred, and "/" counts as no folder: a root of "/" with a cwd of "/work/app"
    // gives "/work/app", and "/" in both gives none.
    for (const char* key : {"root", "cwd"}) {
        if (const std::string* folder = textMember(*path, key); folder && *folder != "/") {
            return *folder;
        }
    }
    return std::nullopt;
}

} // namespace zelk::core
