#include "corpus.hpp"

#include "random.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelk::bench {

namespace {

std::string isoUtc(std::int64_t ms) {
    std::int64_t days = ms / 86400000;
    std::int64_t rest = ms % 86400000;
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(rest / 3600000),
                  static_cast<long long>(rest / 60000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return text;
}

std::string token(Random& random, std::size_t length) {
    static constexpr char kAlphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += kAlphabet[random.below(62)];
    }
    return text;
}

std::string uuid(Random& random) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 36; ++i) {
        text += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : kHex[random.below(16)];
    }
    return text;
}

// Prose and code as logs carry them, already escaped for a JSON string: quotes, backslashes,
// newlines, \u escapes, non-ASCII text, and words a line filter might look for.
std::string payload(Random& random, std::size_t mean) {
    static constexpr std::array<const char*, 24> kWords = {"the",          "function",
                                                           "returns",      "a",
                                                           "value",        "\\n",
                                                           "\\\"",         "const",
                                                           "auto",         "\\\\",
                                                           "assistant",    "\\u0061ssistant",
                                                           "caf\xC3\xA9",  "\\t",
                                                           "if (x < 0) {", "}",
                                                           "usage",        "\\\"type\\\"",
                                                           "model",        "requestId",
                                                           "\xE2\x9C\x93", "\\u00e9t\\u00e9",
                                                           "</div>",       "return"};
    const std::size_t length = mean / 2 + random.below(mean + 1);
    std::string text;
    text.reserve(length + 16);
    while (text.size() < length) {
        text += kWords[random.below(kWords.size())];
        text += ' ';
    }
    return text;
}

struct Response {
    std::string messageId;
    std::string requestId;
};

class Writer {
public:
    Writer(const CorpusOptions& options) : options_(options), random_(options.seed) {}

    CorpusSummary write(const std::filesystem::path& home) {
        const std::size_t files = options_.claudeFiles + options_.codexFiles;
        perFile_ = files == 0 ? 0 : options_.bytes / files;
        const std::size_t projects = std::max<std::size_t>(1, options_.claudeFiles / 12);
        std::vector<std::vector<std::string>> lastSession(projects);
        for (std::size_t i = 0; i < options_.claudeFiles; ++i) {
            const std::size_t project = random_.below(projects);
            writeClaudeSession(home, project, lastSession[project]);
        }
        for (std::size_t i = 0; i < options_.codexFiles; ++i) {
            writeCodexSession(home, random_.below(projects));
        }
        random_ = Random(options_.seed ^ 0x6A09E667F3BCC908ull);
        std::size_t replies = 0;
        while (replies < options_.geminiMessages) {
            replies += writeGeminiSession(home, options_.geminiMessages - replies);
        }
        return summary_;
    }

private:
    std::int64_t randomStart() {
        const std::int64_t span = static_cast<std::int64_t>(options_.days) * 86400000;
        return options_.endMs - span + static_cast<std::int64_t>(random_.below(span));
    }

    // A session's clock moves on by `ms` but stops at the end instant: a session begun just
    // before it has no records after it.
    std::int64_t advance(std::int64_t now, std::int64_t ms) const {
        return std::min(now + ms, options_.endMs);
    }

    std::size_t fileTarget() { return perFile_ / 2 + random_.below(perFile_ + 1); }

    bool malformed() { return random_.chance(options_.malformedShare); }

    void emit(std::string& out, std::string line) {
        if (malformed()) {
            line.resize(line.size() / 2); // cut off, as a line still being written
        }
        out += line;
        out += '\n';
    }

    void save(const std::filesystem::path& path, const std::string& content) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary);
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!file) {
            throw std::runtime_error("cannot write " + path.string());
        }
        ++summary_.files;
        summary_.bytes += content.size();
    }

    void writeClaudeSession(const std::filesystem::path& home, std::size_t project,
                            std::vector<std::string>& previousLines) {
        static constexpr std::array<const char*, 6> kModels = {
            "claude-sonnet-4-5-20250929", "claude-sonnet-4-5-20250929", "claude-opus-4-1-20250805",
            "claude-haiku-4-5-20251001",  "claude-sonnet-4-20250514",   "claude-experimental-x"};
        const std::string cwd = "/Users/dev/code/project-" + std::to_string(project);
        const std::string folder = "-Users-dev-code-project-" + std::to_string(project);
        const std::string session = uuid(random_);
        const std::size_t target = fileTarget();
        std::string out;
        out.reserve(target + 8192);
        std::vector<std::string> lines;

        // A resumed session starts with a copy of the earlier session's history.
        if (!previousLines.empty() && random_.chance(0.35)) {
            const std::size_t copied = 1 + random_.below(previousLines.size());
            for (std::size_t i = 0; i < copied && out.size() < target; ++i) {
                out += previousLines[i];
                out += '\n';
                lines.push_back(previousLines[i]);
            }
        }
        std::int64_t now = randomStart();
        const char* model = kModels[random_.below(kModels.size())];
        if (random_.chance(0.2)) {
            emit(out, "{\"type\":\"summary\",\"summary\":\"" + payload(random_, 60) +
                          "\",\"leafUuid\":\"" + uuid(random_) + "\"}");
        }
        while (out.size() < target) {
            now = advance(now, 1000 + static_cast<std::int64_t>(random_.below(90000)));
            std::string user = "{\"parentUuid\":null,\"isSidechain\":false,\"userType\":"
                               "\"external\",\"cwd\":\"" +
                               cwd + "\",\"sessionId\":\"" + session +
                               "\",\"version\":\"2.0.14\",\"gitBranch\":\"main\",\"type\":"
                               "\"user\",\"message\":{\"role\":\"user\",\"content\":\"" +
                               payload(random_, options_.payloadBytes / 2) + "\"},\"uuid\":\"" +
                               uuid(random_) + "\",\"timestamp\":\"" + isoUtc(now) + "\"}";
            lines.push_back(user);
            emit(out, std::move(user));
            if (random_.chance(0.1)) {
                model = kModels[random_.below(kModels.size())];
            }
            const Response response{"msg_01" + token(random_, 22), "req_011C" + token(random_, 20)};
            const bool withRequestId = !random_.chance(0.02);
            const std::uint64_t input = random_.below(40);
            const std::uint64_t cacheWrite = random_.below(20000);
            const std::uint64_t cacheWrite1h =
                random_.chance(0.3) ? random_.below(cacheWrite + 1) : 0;
            const std::uint64_t cacheRead = random_.below(150000);
            const std::uint64_t finalOutput = 20 + random_.below(1500);
            const std::size_t parts = 1 + random_.below(3);
            for (std::size_t part = 0; part < parts; ++part) {
                const std::uint64_t output = part + 1 == parts ? finalOutput : 1 + part * 2;
                now = advance(now, static_cast<std::int64_t>(random_.below(4000)));
                const bool tool = random_.chance(0.4);
                const std::string content =
                    tool ? "{\"type\":\"tool_use\",\"id\":\"toolu_01" + token(random_, 22) +
                               "\",\"name\":\"Edit\",\"input\":{\"file_path\":\"" + cwd +
                               "/src/main.cpp\",\"old_string\":\"" +
                               payload(random_, options_.payloadBytes) + "\",\"new_string\":\"" +
                               payload(random_, options_.payloadBytes / 2) + "\"}}"
                         : "{\"type\":\"text\",\"text\":\"" +
                               payload(random_, options_.payloadBytes) + "\"}";
                std::string line =
                    "{\"parentUuid\":\"" + uuid(random_) +
                    "\",\"isSidechain\":false,\"userType\":\"external\",\"cwd\":\"" + cwd +
                    "\",\"sessionId\":\"" + session +
                    "\",\"version\":\"2.0.14\",\"gitBranch\":\"main\",\"message\":{\"id\":\"" +
                    response.messageId +
                    "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"" + model +
                    "\",\"content\":[" + content +
                    "],\"stop_reason\":null,\"stop_sequence\":null,\"usage\":{\"input_tokens\":" +
                    std::to_string(input) +
                    ",\"cache_creation_input_tokens\":" + std::to_string(cacheWrite) +
                    ",\"cache_read_input_tokens\":" + std::to_string(cacheRead) +
                    ",\"cache_creation\":{\"ephemeral_5m_input_tokens\":" +
                    std::to_string(cacheWrite - cacheWrite1h) +
                    ",\"ephemeral_1h_input_tokens\":" + std::to_string(cacheWrite1h) +
                    "},\"output_tokens\":" + std::to_string(output) +
                    ",\"service_tier\":\"standard\"}}," +
                    (withRequestId ? "\"requestId\":\"" + response.requestId + "\"," : "") +
                    "\"type\":\"assistant\",\"uuid\":\"" + uuid(random_) + "\",\"timestamp\":\"" +
                    isoUtc(now) + "\"}";
                lines.push_back(line);
                emit(out, std::move(line));
            }
            if (random_.chance(0.01)) {
                emit(out, "{not json at all " + payload(random_, 100));
            }
        }
        save(home / ".claude" / "projects" / folder / (session + ".jsonl"), out);
        previousLines = std::move(lines);
    }

    void writeCodexSession(const std::filesystem::path& home, std::size_t project) {
        static constexpr std::array<const char*, 4> kModels = {"gpt-5-codex", "gpt-5",
                                                               "gpt-5-codex", "o3"};
        const std::string cwd = "/Users/dev/code/project-" + std::to_string(project);
        std::int64_t now = randomStart();
        const std::string start = isoUtc(now);
        const std::string id = uuid(random_);
        const std::size_t target = fileTarget();
        std::string out;
        out.reserve(target + 8192);
        emit(out, "{\"timestamp\":\"" + start +
                      "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"" + id +
                      "\",\"timestamp\":\"" + start + "\",\"cwd\":\"" + cwd +
                      "\",\"originator\":\"codex_cli_rs\",\"cli_version\":\"0.46.0\","
                      "\"instructions\":null}}");
        std::uint64_t input = 0, cached = 0, output = 0, reasoning = 0;
        while (out.size() < target) {
            now = advance(now, 1000 + static_cast<std::int64_t>(random_.below(60000)));
            if (random_.chance(0.15) || input == 0) {
                emit(out, "{\"timestamp\":\"" + isoUtc(now) +
                              "\",\"type\":\"turn_context\",\"payload\":{\"cwd\":\"" + cwd +
                              "\",\"approval_policy\":\"on-request\",\"sandbox_policy\":{"
                              "\"mode\":\"workspace-write\"},\"model\":\"" +
                              kModels[random_.below(kModels.size())] +
                              "\",\"effort\":\"medium\",\"summary\":\"auto\"}}");
            }
            emit(out, "{\"timestamp\":\"" + isoUtc(now) +
                          "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\","
                          "\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"" +
                          payload(random_, options_.payloadBytes) + "\"}]}}");
            if (random_.chance(0.03)) { // a new conversation restarts the running totals
                input = cached = output = reasoning = 0;
            }
            const std::uint64_t stepInput = 2000 + random_.below(30000);
            input += stepInput;
            cached += random_.below(stepInput);
            output += random_.below(3000);
            reasoning += random_.below(1000);
            const bool nullInfo = random_.chance(0.05);
            const std::string usage = "{\"input_tokens\":" + std::to_string(input) +
                                      ",\"cached_input_tokens\":" + std::to_string(cached) +
                                      ",\"output_tokens\":" + std::to_string(output) +
                                      ",\"reasoning_output_tokens\":" + std::to_string(reasoning) +
                                      ",\"total_tokens\":" + std::to_string(input + output) + "}";
            const std::string info = nullInfo ? "null"
                                              : "{\"total_token_usage\":" + usage +
                                                    ",\"last_token_usage\":" + usage +
                                                    ",\"model_context_window\":272000}";
            const std::string count = "{\"timestamp\":\"" + isoUtc(now) +
                                      "\",\"type\":\"event_msg\",\"payload\":{\"type\":"
                                      "\"token_count\",\"info\":" +
                                      info + ",\"rate_limits\":null}}";
            emit(out, count);
            if (random_.chance(0.1)) {
                emit(out, count); // the same totals logged twice
            }
        }
        const std::string day = start.substr(0, 10);
        const std::string stamp = start.substr(0, 19);
        std::string fileStamp = stamp;
        for (char& c : fileStamp) {
            c = c == ':' ? '-' : c;
        }
        save(home / ".codex" / "sessions" / day.substr(0, 4) / day.substr(5, 2) / day.substr(8, 2) /
                 ("rollout-" + fileStamp + "-" + id + ".jsonl"),
             out);
    }

    static std::string geminiTokens(Random& random) {
        const std::uint64_t input = 2000 + random.below(60000);
        const std::uint64_t cached = random.below(input);
        const std::uint64_t output = random.below(2000), thoughts = random.below(800);
        const std::uint64_t tool = random.chance(0.1) ? random.below(300) : 0;
        return "{\"input\":" + std::to_string(input) + ",\"output\":" + std::to_string(output) +
               ",\"cached\":" + std::to_string(cached) +
               ",\"thoughts\":" + std::to_string(thoughts) + ",\"tool\":" + std::to_string(tool) +
               ",\"total\":" + std::to_string(input + output + thoughts + tool) + "}";
    }

    // One session of at most `left` replies; answers how many it wrote.
    std::size_t writeGeminiSession(const std::filesystem::path& home, std::size_t left) {
        static constexpr std::array<const char*, 4> kModels = {
            "gemini-2.5-pro", "gemini-2.5-flash", "gemini-2.5-pro", "gemini-3-pro-preview"};
        const std::size_t project = random_.below(8);
        const std::string slug = "project-" + std::to_string(project);
        const std::string cwd = "/Users/dev/code/" + slug;
        const std::size_t replies = std::min<std::size_t>(left, 5 + random_.below(40));
        std::int64_t now = randomStart();
        const std::string start = isoUtc(now);
        const std::string id = uuid(random_);
        std::string fileStamp = start.substr(0, 16);
        for (char& c : fileStamp) {
            c = c == ':' ? '-' : c;
        }
        const std::string name = "session-" + fileStamp + "-" + id.substr(0, 8);
        const std::filesystem::path folder = home / ".gemini" / "tmp" / slug;
        if (!std::filesystem::exists(folder / ".project_root")) {
            save(folder / ".project_root", cwd + "\n");
        }
        const std::uint64_t form = random_.below(20);
        if (form < 3) { // Qwen Code's own records
            std::string out;
            std::string parent = "null";
            for (std::size_t i = 0; i < replies; ++i) {
                now = advance(now, 2000 + static_cast<std::int64_t>(random_.below(90000)));
                const std::string user = uuid(random_), reply = uuid(random_);
                emit(out, "{\"uuid\":\"" + user + "\",\"parentUuid\":" + parent +
                              ",\"sessionId\":\"" + id + "\",\"timestamp\":\"" + isoUtc(now) +
                              "\",\"type\":\"user\",\"cwd\":\"" + cwd +
                              "\",\"version\":\"0.6.0\",\"message\":{\"role\":\"user\","
                              "\"parts\":[{\"text\":\"" +
                              payload(random_, options_.payloadBytes) + "\"}]}}");
                const std::uint64_t prompt = 2000 + random_.below(60000);
                emit(out,
                     "{\"uuid\":\"" + reply + "\",\"parentUuid\":\"" + user +
                         "\",\"sessionId\":\"" + id + "\",\"timestamp\":\"" + isoUtc(now + 1500) +
                         "\",\"type\":\"assistant\",\"cwd\":\"" + cwd +
                         "\",\"model\":\"qwen3-coder-plus\",\"message\":{\"role\":"
                         "\"model\",\"parts\":[{\"text\":\"" +
                         payload(random_, options_.payloadBytes) +
                         "\"}]},\"usageMetadata\":{\"promptTokenCount\":" + std::to_string(prompt) +
                         ",\"cachedContentTokenCount\":" + std::to_string(random_.below(prompt)) +
                         ",\"candidatesTokenCount\":" + std::to_string(random_.below(2000)) +
                         ",\"thoughtsTokenCount\":" + std::to_string(random_.below(500)) + "}}");
                parent = "\"" + reply + "\"";
            }
            save(home / ".qwen" / "projects" / ("-Users-dev-code-" + slug) / "chats" /
                     (id + ".jsonl"),
                 out);
            return replies;
        }
        // The messages as objects, each reply's last copy; the lines as written.
        std::vector<std::string> messages;
        std::string lines = "{\"sessionId\":\"" + id + "\",\"projectHash\":\"" +
                            token(random_, 16) + "\",\"startTime\":\"" + start +
                            "\",\"kind\":\"main\"}\n";
        for (std::size_t i = 0; i < replies; ++i) {
            now = advance(now, 2000 + static_cast<std::int64_t>(random_.below(90000)));
            const std::string user = "{\"id\":\"" + uuid(random_) + "\",\"timestamp\":\"" +
                                     isoUtc(now) +
                                     "\",\"type\":\"user\",\"content\":[{\"text\":\"" +
                                     payload(random_, options_.payloadBytes) + "\"}]}";
            messages.push_back(user);
            emit(lines, user);
            const std::string head = "{\"id\":\"" + uuid(random_) + "\",\"timestamp\":\"" +
                                     isoUtc(now + 1000) + "\",\"type\":\"gemini\",\"content\":\"" +
                                     payload(random_, options_.payloadBytes) + "\",";
            const std::string model =
                std::string("\"model\":\"") + kModels[random_.below(kModels.size())] + "\"}";
            // Re-appended as it streams: first without counts, then with them.
            const std::size_t copies = 1 + random_.below(3);
            std::string last;
            for (std::size_t c = 0; c < copies; ++c) {
                last = head + "\"tokens\":" +
                       (c == 0 && copies > 1 ? std::string("null") : geminiTokens(random_)) + "," +
                       model;
                emit(lines, last);
            }
            messages.push_back(last);
            if (random_.chance(0.05)) {
                lines += "{\"$rewindTo\":\"" + uuid(random_) + "\"}\n";
            }
            if (random_.chance(0.2)) {
                lines += "{\"$set\":{\"lastUpdated\":\"" + isoUtc(now + 1200) + "\"}}\n";
            }
        }
        const std::filesystem::path chats = folder / "chats";
        if (form < 8) { // the old form, rewritten whole; sometimes resumed into lines
            std::string document = "{\n  \"sessionId\": \"" + id + "\",\n  \"startTime\": \"" +
                                   start + "\",\n  \"messages\": [\n";
            for (std::size_t i = 0; i < messages.size(); ++i) {
                document += "    " + messages[i] + (i + 1 < messages.size() ? ",\n" : "\n");
            }
            document += "  ]\n}\n";
            save(chats / (name + ".json"), document);
            if (form < 5) {
                save(chats / (name + ".jsonl"), lines);
            }
            return replies;
        }
        save(chats / (name + ".jsonl"), lines);
        return replies;
    }

    const CorpusOptions& options_;
    Random random_;
    std::uint64_t perFile_ = 0;
    CorpusSummary summary_;
};

} // namespace

CorpusSummary writeCorpus(const std::filesystem::path& home, const CorpusOptions& options) {
    return Writer(options).write(home);
}

} // namespace zelk::bench
