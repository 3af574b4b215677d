/*
 * Turns Gemini-form and Qwen Code session logs into usage events, and finds project folders from
 * log paths and text. A log is parsed as one JSON document or line by line; both ways feed a
 * Collector, which checks each reply, converts its counts and sorts out duplicates. Within one
 * text a later copy replaces the earlier one, while a reply already in the caller's key set is
 * left out. The session id must be set before messages are added, as it is part of their keys.
 * Malformed entries are skipped without an error.
 */
#include "zelk/core/gemini_log.hpp"

#include "json_members.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <simdjson.h>
#include <unordered_map>

namespace zelk::core {
namespace {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// One per thread: scans may parse files on several threads at once.
simdjson::dom::parser& parser() {
    // The elements of one parse live in the parser and become invalid with the next parse on the
    // same thread, so text that is kept must be copied out first.
    thread_local simdjson::dom::parser instance;
    return instance;
}

// The counts of one reply in Zelk's terms, or none for a malformed one.
struct Counts {
    double input = 0; // uncached prompt tokens, tool-use prompt tokens included
    double output = 0;
    double cacheRead = 0;
};

std::optional<Counts> countsOf(double prompt, double cached, double output, double thoughts,
                               double tool) {
    if (cached > prompt) {
        return std::nullopt; // the cached part of a prompt cannot exceed it
    }
    // With prompt 100, cached 30, tool 5, output 20 and thoughts 10 this gives input 75, output 30
    // and cacheRead 30: cached tokens are not counted again as input.
    return Counts{prompt - cached + tool, output + thoughts, cached};
}

// Gemini's own names: {input, output, cached, thoughts, tool, total}.
std::optional<Counts> geminiTokens(const object& tokens) {
    double input = 0, output = 0, cached = 0, thoughts = 0, tool = 0;
    // One count that memberCount() rejects drops the whole reply, so no partial counts are booked.
    if (!memberCount(tokens, "input", input) || !memberCount(tokens, "output", output) ||
        !memberCount(tokens, "cached", cached) || !memberCount(tokens, "thoughts", thoughts) ||
        !memberCount(tokens, "tool", tool)) {
        return std::nullopt;
    }
    return countsOf(input, cached, output, thoughts, tool);
}

// The API's names, as Qwen Code keeps them.
std::optional<Counts> usageMetadata(const object& usage) {
    double prompt = 0, output = 0, cached = 0, thoughts = 0, tool = 0;
    if (!memberCount(usage, "promptTokenCount", prompt) ||
        !memberCount(usage, "candidatesTokenCount", output) ||
        !memberCount(usage, "cachedContentTokenCount", cached) ||
        !memberCount(usage, "thoughtsTokenCount", thoughts) ||
        !memberCount(usage, "toolUsePromptTokenCount", tool)) {
        return std::nullopt;
    }
    return countsOf(prompt, cached, output, thoughts, tool);
}

// Gathers the events of one log text. Feed it through message() or record(), then call finish()
// once and last, as that moves the result out. The key set is updated as events are added;
// addedKeys may be null, and otherwise receives just the keys that are new.
class Collector {
public:
    Collector(RequestKeySet& keys, std::vector<RequestKey>* addedKeys)
        : keys_(keys), addedKeys_(addedKeys) {}

    std::string sessionId;

    bool projectKnown() const { return result_.project.has_value(); }

    void noteProject(const object& obj) {
        std::string_view cwd;
        // The first folder named stays, even if a later record has another.
        if (!result_.project && memberText(obj, "cwd", cwd) && !cwd.empty()) {
            result_.project = std::string(cwd);
        }
    }

    // A Gemini-form message: {"type": "gemini" | "qwen", id, timestamp, model, tokens}.
    void message(const object& obj) {
        std::string_view type, id, timestamp;
        object tokens;
        if (!memberText(obj, "type", type) || (type != "gemini" && type != "qwen") ||
            !memberText(obj, "id", id) || id.empty() || !memberText(obj, "timestamp", timestamp) ||
            timestamp.empty() || !memberObject(obj, "tokens", tokens)) {
            return;
        }
        const auto counts = geminiTokens(tokens);
        if (!counts) {
            return;
        }
        // Joined as in "s1:7", so that equal message ids in two sessions stay apart.
        std::string key = sessionId;
        key += ':';
        key += id;
        add(std::move(key), obj, timestamp, *counts);
    }

    // A Qwen Code record: {uuid, sessionId, timestamp, type: "assistant", cwd, model,
    // usageMetadata}.
    void record(const object& obj) {
        // Comes before the filter, because a record that is no reply may be the one that names the
        // folder.
        noteProject(obj);
        std::string_view type, uuid, timestamp;
        object usage;
        if (!memberText(obj, "type", type) || type != "assistant" ||
            !memberText(obj, "uuid", uuid) || uuid.empty() ||
            !memberText(obj, "timestamp", timestamp) || timestamp.empty() ||
            !memberObject(obj, "usageMetadata", usage)) {
            return;
        }
        if (const auto counts = usageMetadata(usage)) {
            add(std::string(uuid), obj, timestamp, *counts);
        }
    }

    // The project is filled in only now, since the folder may be named after the first replies.
    LogParseResult finish() {
        for (UsageEvent& event : result_.events) {
            event.project = result_.project;
        }
        return std::move(result_);
    }

private:
    void add(std::string key, const object& obj, std::string_view timestamp, const Counts& counts) {
        std::string_view model;
        if (!memberText(obj, "model", model) || model.empty()) {
            model = "unknown";
        }
        UsageEvent event;
        event.tool = ToolId::Gemini;
        event.timestamp = std::string(timestamp);
        event.model = std::string(model);
        event.inputTokens = counts.input;
        event.outputTokens = counts.output;
        event.cacheReadTokens = counts.cacheRead;
        // Must be asked before keys_, which also holds the keys added from this text: the other
        // way round, a later copy would be taken for one counted elsewhere and lost. The
        // replacement keeps the earlier event's place.
        if (auto here = countedHere_.find(key); here != countedHere_.end()) {
            result_.events[here->second] = std::move(event); // a later copy: it wins
            return;
        }
        const RequestKey hashed = RequestKey::of(key);
        if (keys_.contains(hashed)) {
            return; // another file counts it
        }
        countedHere_.emplace(key, result_.events.size());
        result_.events.push_back(std::move(event));
        keys_.insert(hashed);
        if (addedKeys_) {
            addedKeys_->push_back(hashed);
        }
    }

    RequestKeySet& keys_;
    std::vector<RequestKey>* addedKeys_;
    std::unordered_map<std::string, std::size_t> countedHere_;
    LogParseResult result_;
};

void parseDocument(std::string_view text, Collector& collector) {
    const simdjson::padded_string padded(text);
    element root;
    object obj;
    array messages;
    if (parser().parse(padded).get(root) != simdjson::SUCCESS ||
        root.get_object().get(obj) != simdjson::SUCCESS ||
        obj.at_key("messages").get_array().get(messages) != simdjson::SUCCESS) {
        return;
    }
    std::string_view sessionId;
    if (memberText(obj, "sessionId", sessionId)) {
        collector.sessionId = std::string(sessionId);
    }
    for (const element message : messages) {
        object entry;
        if (message.get_object().get(entry) == simdjson::SUCCESS) {
            collector.message(entry);
        }
    }
}

// Whether a line can matter: a reply's counts, or the session's identity or folder, spelled
// literally or with \u escapes.
bool mayMatter(std::string_view line, bool identityKnown) {
    // A plain text search costs less than parsing, and a false hit costs just one parse. Once the
    // identity is known, lines that hold nothing but session or folder are passed over.
    return contains(line, "\"tokens\"") || contains(line, "usageMetadata") ||
           contains(line, "\\u") ||
           (!identityKnown && (contains(line, "sessionId") || contains(line, "\"cwd\"")));
}

void parseLines(std::string_view text, Collector& collector) {
    bool metadataSeen = false;
    std::vector<char> padded;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char* begin = text.data() + pos;
        const void* lf = std::memchr(begin, '\n', text.size() - pos);
        const std::size_t length =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : text.size() - pos;
        const std::string_view line(begin, length);
        pos += length + 1;
        if (!mayMatter(line, metadataSeen)) {
            continue;
        }
        // simdjson may read up to SIMDJSON_PADDING bytes past the line, and the false passed to
        // parse() stops it from making its own padded copy, so the room must exist here. The
        // buffer is reused and only ever grows.
        if (padded.size() < line.size() + simdjson::SIMDJSON_PADDING) {
            padded.resize(line.size() + simdjson::SIMDJSON_PADDING);
        }
        std::memcpy(padded.data(), line.data(), line.size());
        element root;
        object obj;
        if (parser().parse(padded.data(), line.size(), false).get(root) != simdjson::SUCCESS ||
            root.get_object().get(obj) != simdjson::SUCCESS) {
            // A broken line, such as one cut off while the log is still being written, does not
            // stop the lines after it.
            continue;
        }
        if (obj.at_key("uuid").error() == simdjson::SUCCESS) {
            collector.record(obj); // Qwen Code's own records
            // These records are keyed by uuid alone, so a known folder is all the identity they
            // need.
            metadataSeen = metadataSeen || collector.projectKnown();
            continue;
        }
        std::string_view type;
        if (!memberText(obj, "type", type)) {
            // The first line names the session; later "$set" lines only update it.
            std::string_view sessionId;
            if (!metadataSeen && memberText(obj, "sessionId", sessionId)) {
                collector.sessionId = std::string(sessionId);
                metadataSeen = true;
            }
            continue;
        }
        collector.message(obj);
    }
}

} // namespace

GeminiLogForm geminiLogForm(std::string_view path) {
    // "x.jsonl" does not end in ".json", so it is read as lines, as is every other name.
    return path.ends_with(".json") ? GeminiLogForm::Document : GeminiLogForm::Lines;
}

LogParseResult parseGeminiLog(std::string_view text, GeminiLogForm form, RequestKeySet& keys,
                              std::vector<RequestKey>* addedKeys) {
    // A UTF-8 byte order mark is not part of the JSON and would stand before the first value.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    Collector collector(keys, addedKeys);
    if (form == GeminiLogForm::Document) {
        parseDocument(text, collector);
    } else {
        parseLines(text, collector);
    }
    return collector.finish();
}

// For "/h/tmp/abc/chats/s.json" this gives the folder "/h/tmp/abc" and the name "abc". The last
// "/chats/" counts, so a folder of that name higher up does not matter.
std::optional<GeminiProjectFolder> geminiProjectFolder(std::string_view path) {
    const std::size_t chats = path.rfind("/chats/");
    if (chats == std::string_view::npos || chats == 0) {
        return std::nullopt;
    }
    const std::string_view folder = path.substr(0, chats);
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string_view::npos || slash + 1 == folder.size()) {
        return std::nullopt;
    }
    return GeminiProjectFolder{std::string(folder), std::string(folder.substr(slash + 1))};
}

// Uses the first line only and trims it, so " /h/app " followed by a line break gives "/h/app".
// Empty or relative text gives none.
std::optional<std::string> projectRootText(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // A zero byte would cut the path short wherever it is used as a C string.
    if (!text.starts_with('/') || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(text);
}

} // namespace zelk::core
