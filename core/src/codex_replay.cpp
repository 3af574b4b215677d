/*
 * Finds how much of a forked or spawned Codex session's log is a replay of its parent, so that
 * usage is not counted twice. codexCopiedLength reads the parents from the first meta through
 * lineageOf, then walks the following lines with eachObject to confirm the copy and look for the
 * session's first own line. It prefers a line stamped with the session's id, then a turn that
 * started when it was written, then the point where the running totals part from the parent's log.
 * Without any of these it warns and counts everything.
 */
#include "codex_replay.hpp"

#include "json_members.hpp"
#include "zelk/core/date_key.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zelk::core {
namespace {

using simdjson::dom::object;

// Compared exactly in all three fields; a replayed line is recognised by repeating its parent's
// totals.
struct Totals {
    double input = 0;
    double cached = 0;
    double output = 0;
    bool operator==(const Totals&) const = default;
};

// Calls `visit(line, begin, next)` for each line of `text` that holds a JSON object, with the
// offsets where that line and the one after it begin, until `visit` answers false. Only the
// rare forked logs come here, so every line is copied into the parser's padded buffer.
template <typename Visit>
void eachObject(std::string_view text, simdjson::dom::parser& parser, Visit&& visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
        const std::size_t begin = pos;
        // The minimum keeps the offset inside the text when the last line has no line feed. For
        // "{}\n{}" the visits get begin 0 with next 3, then begin 3 with next 5.
        pos = std::min(end + 1, text.size());
        object line;
        // Each parse reuses the parser's memory, so the object and its text views are valid only
        // during that visit; a visitor must copy what it keeps. Blank and broken lines fail here
        // and are passed over.
        if (parser.parse(text.data() + begin, end - begin, true).get_object().get(line) !=
            simdjson::SUCCESS) {
            continue;
        }
        if (!visit(line, begin, pos)) {
            return;
        }
    }
}

// The running totals of a "token_count" line, read as the parser reads them.
bool totalsOf(const object& line, Totals& out) {
    std::string_view type;
    std::string_view payloadType;
    object payload;
    object info;
    object usage;
    if (!memberText(line, "type", type) || type != "event_msg" ||
        !memberObject(line, "payload", payload) || !memberText(payload, "type", payloadType) ||
        payloadType != "token_count" || !memberObject(payload, "info", info) ||
        !memberObject(info, "total_token_usage", usage) ||
        usage.at_key("input_tokens").get_double().get(out.input) != simdjson::SUCCESS ||
        usage.at_key("output_tokens").get_double().get(out.output) != simdjson::SUCCESS) {
        return false;
    }
    // Input and output are required, but a missing cached count is read as 0.
    if (usage.at_key("cached_input_tokens").get_double().get(out.cached) != simdjson::SUCCESS) {
        out.cached = 0;
    }
    return true;
}

std::vector<Totals> totalsIn(std::string_view text) {
    simdjson::dom::parser parser;
    std::vector<Totals> all;
    eachObject(text, parser, [&](const object& line, std::size_t, std::size_t) {
        if (Totals totals; totalsOf(line, totals)) {
            all.push_back(totals);
        }
        return true;
    });
    return all;
}

// The session a log belongs to and the parents its first "session_meta" names.
struct Lineage {
    std::string self;
    std::string forkedFrom;  // empty when none
    std::string spawnedFrom; // empty when none

    // The test for an empty id matters because an absent parent is stored as empty text and would
    // otherwise match.
    bool isParent(std::string_view id) const {
        return !id.empty() && (id == forkedFrom || id == spawnedFrom);
    }
};

std::optional<Lineage> lineageOf(const object& meta) {
    Lineage lineage;
    std::string_view text;
    if (!memberText(meta, "id", text) || text.empty()) {
        return std::nullopt;
    }
    lineage.self = text;
    // An id equal to the session's own is no parent. `text` is reused for each member, and the &&
    // keeps an old value from being read when a member is absent.
    if (memberText(meta, "forked_from_id", text) && text != lineage.self) {
        lineage.forkedFrom = text;
    }
    object source;
    object subagent;
    object spawn;
    if (memberObject(meta, "source", source) && memberObject(source, "subagent", subagent) &&
        memberObject(subagent, "thread_spawn", spawn) &&
        memberText(spawn, "parent_thread_id", text) && text != lineage.self) {
        lineage.spawnedFrom = text;
    }
    // With no parent there can be no replay, so an ordinary log is done before any further line is
    // parsed.
    if (lineage.forkedFrom.empty() && lineage.spawnedFrom.empty()) {
        return std::nullopt;
    }
    return lineage;
}

// A settings or usage line that newer Codex versions stamp with the thread it belongs to.
bool stampedFor(const object& line, std::string_view threadId) {
    std::string_view type;
    object payload;
    if (!memberText(line, "type", type) || !memberObject(line, "payload", payload)) {
        return false;
    }
    // For an event the payload's type takes the place of the outer one, so the test below accepts
    // both a plain line and one wrapped in "event_msg".
    if (type == "event_msg" && !memberText(payload, "type", type)) {
        return false;
    }
    std::string_view owner;
    return (type == "thread_settings_applied" || type == "token_usage_record") &&
           memberText(payload, "thread_id", owner) && owner == threadId;
}

// A turn that started when it was written: a copied one keeps its older start.
bool startedWhenWritten(const object& line) {
    std::string_view type;
    std::string_view payloadType;
    std::string_view timestamp;
    object payload;
    double startedAt = 0;
    if (!memberText(line, "type", type) || type != "event_msg" ||
        !memberObject(line, "payload", payload) || !memberText(payload, "type", payloadType) ||
        payloadType != "task_started" ||
        payload.at_key("started_at").get_double().get(startedAt) != simdjson::SUCCESS ||
        !memberText(line, "timestamp", timestamp)) {
        return false;
    }
    // Compared in whole seconds: started_at 100.7 on a line written at second 100 matches, while a
    // copy of it written at second 160 does not.
    const std::optional<std::int64_t> written = epochSeconds(timestamp);
    return written && std::isfinite(startedAt) &&
           std::floor(startedAt) == static_cast<double>(*written);
}

} // namespace

// Returns an offset into `rest`, where the session's own lines begin; 0 means that nothing is to
// be skipped.
std::size_t codexCopiedLength(const object& firstMeta, std::string_view rest,
                              const CodexLogContext& context) {
    const std::optional<Lineage> lineage = lineageOf(firstMeta);
    if (!lineage) {
        return 0;
    }
    enum class Copy { Unknown, Yes, No };
    Copy copy = Copy::Unknown;
    std::string parent;
    std::optional<std::size_t> stamped;
    std::optional<std::size_t> started;
    std::vector<std::pair<Totals, std::size_t>> totals; // with where the next line begins
    simdjson::dom::parser parser;
    eachObject(rest, parser, [&](const object& line, std::size_t begin, std::size_t next) {
        // The next "session_meta" decides. If it names a parent, the parent's log was copied in;
        // any other id ends the search. If none follows, the state stays Unknown and the result is
        // 0 without a warning.
        if (copy == Copy::Unknown) {
            std::string_view type;
            object payload;
            if (!memberText(line, "type", type) || type != "session_meta" ||
                !memberObject(line, "payload", payload)) {
                return true;
            }
            std::string_view id;
            if (!memberText(payload, "id", id) || !lineage->isParent(id)) {
                copy = Copy::No;
                return false;
            }
            copy = Copy::Yes;
            // Copied into a string, since `id` is a view that the next parse invalidates.
            parent = id;
            return true;
        }
        // The surest sign, so the walk stops here. A started turn is only noted, as a later stamp
        // still outranks it.
        if (stampedFor(line, lineage->self)) {
            stamped = begin;
            return false;
        }
        if (!started && startedWhenWritten(line)) {
            started = begin;
        }
        if (Totals now; totalsOf(line, now)) {
            totals.emplace_back(now, next);
        }
        return true;
    });
    if (copy != Copy::Yes) {
        return 0;
    }
    if (stamped) {
        return *stamped;
    }
    if (started) {
        return *started;
    }
    // Tried last because it has to read the parent's log as well.
    if (context.sessionLog && !totals.empty()) {
        if (const std::optional<std::string> parentLog = context.sessionLog(parent)) {
            const std::vector<Totals> parentTotals = totalsIn(*parentLog);
            std::size_t run = 0;
            // Counts the leading totals both logs share. With A, B, C here and A, B, D in the
            // parent, `run` is 2 and the session's own part begins after the line that holds B.
            while (run < totals.size() && run < parentTotals.size() &&
                   totals[run].first == parentTotals[run]) {
                ++run;
            }
            if (run > 0) {
                return totals[run - 1].second;
            }
        }
    }
    if (context.warn) {
        context.warn("counted a forked Codex session in full: no replay boundary found in " +
                     std::string(context.fileName));
    }
    return 0;
}

// The set lives as long as the process and is shared by all threads, hence the lock; it also keeps
// their output from mixing. Each distinct text is printed once.
void warnOnce(const std::string& message) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    if (said.insert(message).second) {
        std::cerr << message << std::endl;
    }
}

} // namespace zelk::core
