/*
 * Reads Cline's JSON logs into usage events, in two layouts. parseClineTaskHistory maps task ids
 * to the model and folder of each task, and parseClineUiMessages takes one such task to fill in
 * what its message list does not say. parseClineSessionMessages needs no task, as its document
 * carries the folder and each message its model. Both message parsers keep one event per request,
 * a later copy taking the place of the earlier, and drop requests without usage. Input that cannot
 * be parsed gives an empty result, not an error.
 */
#include "zelk/core/cline_parse.hpp"

#include "usage_numbers.hpp"
#include "zelk/core/date_key.hpp"

#include <unordered_map>

namespace zelk::core {
namespace {

using detail::costMember;
using detail::countMember;
using detail::objectMember;
using detail::textMember;

// A long task's messages run to tens of megabytes; the request texts inside are small.
constexpr JsonBounds kFileBounds{512u << 20, 64};
constexpr JsonBounds kTextBounds{1u << 20, 16};

// A leading UTF-8 byte order mark is cut off first, as it is not part of the JSON grammar. Text
// that is malformed or beyond `bounds` gives none.
std::optional<Json> parseAs(std::string_view text, const JsonBounds& bounds) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    auto value = parseBoundedJson(text, bounds);
    if (!value) {
        return std::nullopt;
    }
    return std::move(value).value();
}

std::optional<double> msMember(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double ms = it->get<double>();
    // Written as a negated range so that NaN, for which every comparison is false, is refused as
    // well.
    if (!(ms >= 0 && ms < 253402300800000.0)) {
        return std::nullopt;
    }
    return ms;
}

// A request with a recorded cost but no tokens still counts as used.
bool isUsed(const UsageEvent& event) {
    return event.inputTokens + event.outputTokens + event.cacheReadTokens + event.cacheWriteTokens >
               0 ||
           event.recordedCostUSD.value_or(0) > 0;
}

// A cost of 0 is left unset. Stored, it would count as a recorded cost, and a model without a
// price would be booked at $0 instead of as unpriced.
void setRecordedCost(UsageEvent& event, std::optional<double> cost) {
    if (cost && *cost > 0) {
        event.recordedCostUSD = cost;
    }
}

} // namespace

std::map<std::string, ClineTask> parseClineTaskHistory(std::string_view text) {
    std::map<std::string, ClineTask> tasks;
    const auto list = parseAs(text, kFileBounds);
    if (!list || !list->is_array()) {
        return tasks;
    }
    for (const Json& item : *list) {
        const std::string* id = item.is_object() ? textMember(item, "id") : nullptr;
        if (id == nullptr) {
            continue;
        }
        ClineTask task;
        if (const std::string* model = textMember(item, "modelId")) {
            task.modelId = *model;
        }
        if (const std::string* cwd = textMember(item, "cwdOnTaskInitialization")) {
            task.cwd = *cwd;
        }
        // When an id occurs twice, the later entry replaces the earlier.
        tasks[*id] = std::move(task);
    }
    return tasks;
}

LogParseResult parseClineUiMessages(std::string_view text, const ClineTask& task) {
    LogParseResult result;
    result.project = task.cwd;
    const auto messages = parseAs(text, kFileBounds);
    if (!messages || !messages->is_array()) {
        return result;
    }
    // Per `ts`: the index of its record, so a later copy of the request replaces it.
    std::unordered_map<double, std::size_t> byTs;
    std::optional<std::string> lastModel; // a request names the model of the task so far
    for (const Json& message : *messages) {
        if (!message.is_object()) {
            continue;
        }
        // Read before the filter on `say`, so a message of another kind can also set the model for
        // the requests after it, and a request's own model is known by the time it is used.
        if (const Json* info = objectMember(message, "modelInfo")) {
            if (const std::string* model = textMember(*info, "modelId")) {
                lastModel = *model;
            }
        }
        const std::string* say = textMember(message, "say");
        if (say == nullptr || (*say != "api_req_started" && *say != "deleted_api_reqs")) {
            continue;
        }
        const std::optional<double> ts = msMember(message, "ts");
        const std::string* body = textMember(message, "text");
        if (!ts || body == nullptr) {
            continue;
        }
        // The request's figures are JSON inside a JSON string, hence a second parse with the
        // tighter bounds.
        const auto usage = parseAs(*body, kTextBounds);
        if (!usage || !usage->is_object()) {
            continue;
        }
        UsageEvent event;
        if (!countMember(*usage, "tokensIn", event.inputTokens) ||
            !countMember(*usage, "tokensOut", event.outputTokens) ||
            !countMember(*usage, "cacheWrites", event.cacheWriteTokens) ||
            !countMember(*usage, "cacheReads", event.cacheReadTokens)) {
            continue;
        }
        setRecordedCost(event, costMember(*usage, "cost"));
        event.tool = ToolId::Cline;
        event.timestamp = toIsoUtc(*ts);
        // The model seen last in the messages wins over the one from the task history; "unknown"
        // stands in when neither exists.
        event.model = lastModel ? *lastModel : task.modelId.value_or("unknown");
        event.project = result.project;
        // The index is taken before the event is appended, so it is the slot the event will fill.
        // A request logged at ts 1000 with no tokens and again at ts 1000 with 50 ends as one
        // event with 50, in its first position.
        const auto [at, fresh] = byTs.try_emplace(*ts, result.events.size());
        if (fresh) {
            result.events.push_back(std::move(event));
        } else {
            result.events[at->second] = std::move(event);
        }
    }
    // A request still waiting for its answer holds no usage yet.
    std::erase_if(result.events, [](const UsageEvent& event) { return !isUsed(event); });
    return result;
}

LogParseResult parseClineSessionMessages(std::string_view text) {
    LogParseResult result;
    const auto document = parseAs(text, kFileBounds);
    if (!document || !document->is_object()) {
        return result;
    }
    if (const std::string* cwd = textMember(*document, "cwd")) {
        result.project = *cwd;
    }
    const auto list = document->find("messages");
    if (list == document->end() || !list->is_array()) {
        return result;
    }
    std::unordered_map<std::string, std::size_t> byId;
    for (const Json& message : *list) {
        // Each lookup runs only if the one before succeeded, so a value in `ts` also proves that
        // `metrics` and `id` are not null.
        const Json* metrics = message.is_object() ? objectMember(message, "metrics") : nullptr;
        const std::string* id = metrics ? textMember(message, "id") : nullptr;
        const std::optional<double> ts = id ? msMember(message, "ts") : std::nullopt;
        if (!ts) {
            continue;
        }
        UsageEvent event;
        if (!countMember(*metrics, "inputTokens", event.inputTokens) ||
            !countMember(*metrics, "outputTokens", event.outputTokens) ||
            !countMember(*metrics, "cacheWriteTokens", event.cacheWriteTokens) ||
            !countMember(*metrics, "cacheReadTokens", event.cacheReadTokens)) {
            continue;
        }
        setRecordedCost(event, costMember(*metrics, "cost"));
        const Json* info = objectMember(message, "modelInfo");
        const std::string* model = info ? textMember(*info, "id") : nullptr;
        event.tool = ToolId::Cline;
        event.timestamp = toIsoUtc(*ts);
        event.model = model ? *model : "unknown";
        event.project = result.project;
        // Tested before the id is looked up, so an empty copy never replaces one with usage. In
        // parseClineUiMessages the later copy replaces even then.
        if (!isUsed(event)) {
            continue;
        }
        // The key is the message id, so two messages with the same time but different ids both
        // count.
        const auto [at, fresh] = byId.try_emplace(*id, result.events.size());
        if (fresh) {
            result.events.push_back(std::move(event));
        } else {
            result.events[at->second] = std::move(event);
        }
    }
    return result;
}

} // namespace zelk::core
