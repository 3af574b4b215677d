#include "zelk/core/log_parse.hpp"

#include "codex_replay.hpp"
#include "json_members.hpp"
#include "request_key_table.hpp"
#include "zelk/core/utf8.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <simdjson.h>

namespace zelk::core {
namespace {

using simdjson::dom::element;
using simdjson::dom::object;

// Walks the lines of a text and parses each with one reused parser. A line is parsed
// where it lies when the text holds the parser's padding after it; only the last
// lines of a text are copied into a padded buffer of our own.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {
        if (text_.starts_with("\xEF\xBB\xBF")) {
            text_.remove_prefix(3); // a byte-order mark the decoder did not drop
        }
    }

    // False at the end of the text. `line` excludes the line feed.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        const char* begin = text_.data() + pos_;
        const void* lf = std::memchr(begin, '\n', text_.size() - pos_);
        const std::size_t len = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin)
                                   : text_.size() - pos_;
        line = std::string_view(begin, len);
        pos_ += len + 1;
        return true;
    }

    // The line's value when it parses as a JSON object.
    bool parseObject(std::string_view line, object& out) {
        if (isBlank(line)) {
            return false;
        }
        const char* data = line.data();
        const std::size_t tail = static_cast<std::size_t>(text_.data() + text_.size() - data);
        if (tail < line.size() + simdjson::SIMDJSON_PADDING) {
            if (padded_.size() < line.size() + simdjson::SIMDJSON_PADDING) {
                padded_.resize(line.size() + simdjson::SIMDJSON_PADDING);
            }
            std::memcpy(padded_.data(), line.data(), line.size());
            data = padded_.data();
        }
        element root;
        if (parser().parse(data, line.size(), false).get(root) != simdjson::SUCCESS) {
            // The parser takes valid UTF-8 only: a line as stored is read as decoded.
            if (isValidUtf8(line)) {
                return false;
            }
            decodeLine(line, decoded_);
            const std::size_t length = decoded_.size();
            decoded_.resize(length + simdjson::SIMDJSON_PADDING);
            if (parser().parse(decoded_.data(), length, false).get(root) != simdjson::SUCCESS) {
                return false;
            }
        }
        return root.get_object().get(out) == simdjson::SUCCESS;
    }

private:
    static bool isBlank(std::string_view line) {
        for (const char c : line) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                return false;
            }
        }
        return true;
    }

    // One per thread: scans may parse files on several threads at once.
    static simdjson::dom::parser& parser() {
        thread_local simdjson::dom::parser instance;
        return instance;
    }

    // Each invalid sequence becomes U+FFFD as decodeUtf8 has it: a line feed is never part
    // of a sequence, so a line decodes alone as it does within its text.
    static void decodeLine(std::string_view line, std::string& out) {
        out.clear();
        for (std::size_t i = 0; i < line.size();) {
            const Utf8Step step = decodeUtf8At(line, i);
            if (step.valid) {
                out.append(line.substr(i, step.length));
            } else {
                out += "\xEF\xBF\xBD";
            }
            i += step.length;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<char> padded_;
    std::string decoded_;
};

// The value of four hex digits, or -1.
int hexValue(std::string_view digits) {
    int value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

// Whether `word` and a closing quote follow `at`, each letter written as itself or as a \u
// escape: a JSON text can spell a letter in no other way.
bool spelledAt(std::string_view line, std::size_t at, std::string_view word) {
    for (const char c : word) {
        if (at < line.size() && line[at] == c) {
            ++at;
        } else if (line.size() - at >= 6 && line[at] == '\\' && line[at + 1] == 'u' &&
                   hexValue(line.substr(at + 2, 4)) == c) {
            at += 6;
        } else {
            return false;
        }
    }
    return at < line.size() && line[at] == '"';
}

// The high bit of each byte of `chunk` that is a quote, and no other bit.
std::uint64_t quoteBits(std::uint64_t chunk) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t x = chunk ^ 0x2222222222222222ull; // a quote byte becomes 0
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Whether the line holds one of `words` as a whole JSON string, key or value, in any spelling:
// a line without it cannot have that key or value. One walk over the quotes from the end,
// where the members that decide lie in the logs that matter, many bytes at a time.
template <std::size_t N>
bool holdsString(std::string_view line, const std::string_view (&words)[N]) {
    const auto opens = [&](std::size_t quote) {
        const std::size_t at = quote + 1;
        for (const std::string_view word : words) {
            if (at < line.size() && (line[at] == word[0] || line[at] == '\\') &&
                spelledAt(line, at, word)) {
                return true;
            }
        }
        return false;
    };
    std::size_t end = line.size();
#ifdef __SSE2__
    // Only a quote followed by a word's first letter or a backslash can open the word.
    __m128i openers[N + 1];
    openers[N] = _mm_set1_epi8('\\');
    for (std::size_t w = 0; w < N; ++w) {
        openers[w] = _mm_set1_epi8(words[w][0]);
    }
    const auto opener = [&](char c) {
        if (c == '\\') {
            return true;
        }
        for (const std::string_view word : words) {
            if (c == word[0]) {
                return true;
            }
        }
        return false;
    };
    const __m128i quote = _mm_set1_epi8('"');
    for (; end >= 32; end -= 32) {
        const char* chunk = line.data() + end - 32;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16));
        __m128i lowOpeners = _mm_cmpeq_epi8(low, openers[N]);
        __m128i highOpeners = _mm_cmpeq_epi8(high, openers[N]);
        for (std::size_t w = 0; w < N; ++w) {
            lowOpeners = _mm_or_si128(lowOpeners, _mm_cmpeq_epi8(low, openers[w]));
            highOpeners = _mm_or_si128(highOpeners, _mm_cmpeq_epi8(high, openers[w]));
        }
        const auto maskOf = [](__m128i lowBytes, __m128i highBytes) {
            return static_cast<std::uint32_t>(_mm_movemask_epi8(lowBytes)) |
                   static_cast<std::uint32_t>(_mm_movemask_epi8(highBytes)) << 16;
        };
        const std::uint32_t next = maskOf(lowOpeners, highOpeners) >> 1 |
                                   (end < line.size() && opener(line[end]) ? 1u << 31 : 0);
        const std::uint32_t quotes =
            maskOf(_mm_cmpeq_epi8(low, quote), _mm_cmpeq_epi8(high, quote));
        for (std::uint32_t bits = quotes & next; bits != 0;) {
            const int top = 31 - std::countl_zero(bits);
            if (opens(end - 32 + static_cast<std::size_t>(top))) {
                return true;
            }
            bits &= ~(std::uint32_t{1} << top);
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; end >= 8; end -= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, line.data() + end - 8, 8);
            for (std::uint64_t bits = quoteBits(chunk); bits != 0;) {
                const int byte = (63 - std::countl_zero(bits)) / 8;
                if (opens(end - 8 + static_cast<std::size_t>(byte))) {
                    return true;
                }
                bits &= ~(std::uint64_t{0xFF} << (byte * 8));
            }
        }
    }
    for (; end > 0; --end) {
        if (line[end - 1] == '"' && opens(end - 1)) {
            return true;
        }
    }
    return false;
}

constexpr std::string_view kUsage[] = {"usage"};
constexpr std::string_view kAssistant[] = {"assistant"};
// The three Codex line types that carry a project, a model or running totals.
constexpr std::string_view kCodexTypes[] = {"token_count", "turn_context", "session_meta"};

// Whether a line can yield a record: its type "assistant" and its member "usage".
bool mayCount(std::string_view line) {
    return holdsString(line, kUsage) && holdsString(line, kAssistant);
}

// Codex writes each line as {"timestamp":"...","type":"...",...}: a line that begins so
// with the type "response_item" is of that type when it parses at all (its first member
// named "type" is that one), so it is passed over without looking further.
bool isCodexResponseItem(std::string_view line) {
    constexpr std::string_view kOpening = R"({"timestamp":")";
    constexpr std::string_view kType = R"(","type":"response_item")";
    if (!line.starts_with(kOpening)) {
        return false;
    }
    const std::size_t close = line.find_first_of("\\\"", kOpening.size());
    if (close == std::string_view::npos || line[close] != '"') {
        return false;
    }
    const std::string_view rest = line.substr(close);
    return rest.starts_with(kType) && rest.size() > kType.size() &&
           (rest[kType.size()] == ',' || rest[kType.size()] == '}');
}

bool mayMatterToCodex(std::string_view line) {
    return !isCodexResponseItem(line) && holdsString(line, kCodexTypes);
}

// A running total of a Codex session: present, a number, and a count.
bool memberTotal(const object& obj, std::string_view key, double& out) {
    element value;
    if (obj.at_key(key).get(value) != simdjson::SUCCESS || !value.is_number()) {
        return false;
    }
    return memberCount(obj, key, out);
}

} // namespace

LogParseResult parseClaudeLog(std::string_view text, RequestKeySet& keys,
                              std::vector<RequestKey>* addedKeys) {
    LogParseResult result;
    LineReader reader(text);
    // Keys this call met, to the record counted for each (kNotHere when another file counts
    // it): later lines of the same streamed response carry the final counts.
    constexpr std::size_t kNotHere = static_cast<std::size_t>(-1);
    RequestKeyTable<std::size_t> countedHere;
    std::string key;
    std::string_view line;
    while (reader.next(line)) {
        // Once the project is known only lines that can yield a record matter.
        const bool projectKnown = result.project && !result.project->empty();
        if (projectKnown && !mayCount(line)) {
            continue;
        }
        object obj;
        if (!reader.parseObject(line, obj)) {
            continue;
        }
        if (!projectKnown) {
            std::string_view cwd;
            if (memberText(obj, "cwd", cwd)) {
                result.project = std::string(cwd);
            }
        }
        std::string_view type;
        if (!memberText(obj, "type", type) || type != "assistant") {
            continue;
        }
        object message;
        object usage;
        std::string_view timestamp;
        if (!memberObject(obj, "message", message) || !memberObject(message, "usage", usage) ||
            !memberText(obj, "timestamp", timestamp) || timestamp.empty()) {
            continue;
        }
        std::string_view model;
        if (!memberText(message, "model", model) || model.empty() || model == "<synthetic>") {
            continue;
        }

        UsageEvent event;
        double oneHour = 0;
        object cacheCreation;
        if (!memberCount(usage, "input_tokens", event.inputTokens) ||
            !memberCount(usage, "output_tokens", event.outputTokens) ||
            !memberCount(usage, "cache_creation_input_tokens", event.cacheWriteTokens) ||
            !memberCount(usage, "cache_read_input_tokens", event.cacheReadTokens) ||
            (memberObject(usage, "cache_creation", cacheCreation) &&
             !memberCount(cacheCreation, "ephemeral_1h_input_tokens", oneHour))) {
            continue;
        }
        event.cacheWrite1hTokens = oneHour;

        std::string_view messageId;
        std::string_view requestId;
        std::uint32_t eventKey = LogParseResult::kNoKey;
        if (memberText(message, "id", messageId) && !messageId.empty() &&
            memberText(obj, "requestId", requestId) && !requestId.empty()) {
            key.assign(messageId);
            key += ':';
            key += requestId;
            const RequestKey hashed = RequestKey::of(key);
            // Every key counted here is in `keys` too, so a repeat of one is found with
            // one lookup; a new key is in `keys` already when another file counts it.
            const auto [here, fresh] = countedHere.tryEmplace(hashed, result.events.size());
            if (!fresh && *here == kNotHere) {
                continue;
            }
            if (!fresh) {
                // A repeat: keep the largest counts seen.
                UsageEvent& counted = result.events[*here];
                counted.inputTokens = std::max(counted.inputTokens, event.inputTokens);
                counted.outputTokens = std::max(counted.outputTokens, event.outputTokens);
                counted.cacheWriteTokens =
                    std::max(counted.cacheWriteTokens, event.cacheWriteTokens);
                counted.cacheWrite1hTokens =
                    std::max(*counted.cacheWrite1hTokens, *event.cacheWrite1hTokens);
                counted.cacheReadTokens = std::max(counted.cacheReadTokens, event.cacheReadTokens);
                continue;
            }
            if (!keys.insert(hashed).second) {
                *here = kNotHere;
                continue;
            }
            if (addedKeys) {
                eventKey = static_cast<std::uint32_t>(addedKeys->size());
                addedKeys->push_back(hashed);
            }
        }
        if (addedKeys) {
            result.eventKeys.push_back(eventKey);
        }
        event.tool = ToolId::Claude;
        event.timestamp = std::string(timestamp);
        event.model = std::string(model);
        event.project = result.project;
        result.events.push_back(std::move(event));
    }
    return result;
}

LogParseResult parseCodexLog(std::string_view text, const CodexLogContext& context) {
    struct Totals {
        double input = 0;
        double cached = 0;
        double output = 0;
    };
    LogParseResult result;
    std::string model = "unknown";
    std::optional<Totals> previous;
    // A fork's copy of its parent's history: lines that begin before this offset count nothing.
    bool metaSeen = false;
    std::size_t ownFrom = 0;
    LineReader reader(text);
    std::string_view line;
    while (reader.next(line)) {
        if (!mayMatterToCodex(line)) {
            continue;
        }
        object obj;
        object payload;
        if (!reader.parseObject(line, obj) || !memberObject(obj, "payload", payload)) {
            continue;
        }
        std::string_view type;
        if (!memberText(obj, "type", type)) {
            continue;
        }
        const auto at = static_cast<std::size_t>(line.data() - text.data());
        const bool copied = at < ownFrom;
        if (type == "session_meta" && !metaSeen) {
            metaSeen = true;
            const std::size_t next = std::min(at + line.size() + 1, text.size());
            if (const std::size_t length = codexCopiedLength(payload, text.substr(next), context);
                length > 0) {
                ownFrom = next + length;
            }
        } else if (type == "session_meta" && copied) {
            continue; // the parent's identity, not this session's
        }
        if (type == "session_meta" || type == "turn_context") {
            if (type == "turn_context") {
                std::string_view turnModel;
                if (memberText(payload, "model", turnModel)) {
                    model = std::string(turnModel);
                }
            }
            std::string_view cwd;
            if (!result.project && memberText(payload, "cwd", cwd)) {
                result.project = std::string(cwd);
            }
            continue;
        }
        std::string_view payloadType;
        if (type != "event_msg" || !memberText(payload, "type", payloadType) ||
            payloadType != "token_count") {
            continue;
        }
        object info;
        object usage;
        std::string_view timestamp;
        Totals now;
        // Totals without a numeric input or output count cannot be differenced; such a
        // line is treated like one without totals and leaves the previous ones in place.
        if (!memberObject(payload, "info", info) ||
            !memberObject(info, "total_token_usage", usage) ||
            !memberText(obj, "timestamp", timestamp) || timestamp.empty() ||
            !memberTotal(usage, "input_tokens", now.input) ||
            !memberTotal(usage, "output_tokens", now.output) ||
            !memberCount(usage, "cached_input_tokens", now.cached)) {
            continue;
        }

        Totals diff = now;
        if (previous && now.input >= previous->input) {
            diff.input = now.input - previous->input;
            diff.cached = std::max(0.0, now.cached - previous->cached);
            diff.output = std::max(0.0, now.output - previous->output);
        }
        previous = now;
        if (copied || (diff.input == 0 && diff.output == 0)) {
            continue;
        }
        UsageEvent event;
        event.tool = ToolId::Codex;
        event.timestamp = std::string(timestamp);
        event.model = model;
        event.project = result.project;
        event.inputTokens = diff.input;
        event.outputTokens = diff.output;
        event.cacheWriteTokens = 0;
        event.cacheReadTokens = diff.cached;
        result.events.push_back(std::move(event));
    }
    return result;
}

} // namespace zelk::core
