// Parser throughput on generated logs shaped like real ones: streamed assistant
// responses with prose, thinking and tool payloads, and large tool results.
#include "zelk/core/log_parse.hpp"
#include "zelk/core/utf8.hpp"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using json = nlohmann::ordered_json; // members in the order the tools write them
using zelk::core::RequestKeySet;

// 16 MiB, or 16,777,216 bytes. The corpus builders test this before each round and then append the
// whole round, so a corpus ends somewhat above it and never in the middle of a line.
constexpr std::size_t kCorpusBytes = 16u << 20;

// A fixed starting state makes each new Gen repeat the same sequence, so a corpus is the same text
// in each run and benchmark, and timings stay comparable. Adding, removing or reordering a draw
// changes everything generated after it.
class Gen {
public:
    // A linear congruential step modulo 2^64. The low bits of such a state repeat after short
    // periods, so the shift drops 33 of them and returns the upper 31, a value from 0 to 2^31 - 1.
    std::uint64_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return state_ >> 33;
    }
    // Gives 0 to n - 1. n must not be zero, since it is the divisor.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

    // len counts only the random characters, so "msg_01" with the default gives 30 in all.
    std::string id(const char* prefix, std::size_t len = 24) {
        static constexpr char kChars[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string out = prefix;
        for (std::size_t i = 0; i < len; ++i) {
            // sizeof counts the literal's closing NUL; subtracting 1 leaves the 62 usable
            // characters and keeps NULs out of the ids.
            out += kChars[below(sizeof kChars - 1)];
        }
        return out;
    }

    // Has the 8-4-4-4-12 layout of a UUID, but its characters come from the whole alphanumeric
    // set, not just hex digits.
    std::string uuid() {
        std::string out = id("", 32);
        // The positions are those in the finished 36-character string. They must go in ascending
        // order, because each one counts the dashes inserted before it.
        for (const std::size_t at : {8u, 13u, 18u, 23u}) {
            out.insert(at, "-");
        }
        return out;
    }

    // Returns at least the requested bytes, running over by at most one word and its separator;
    // zero gives an empty string. The accented words and the arrow put multi-byte UTF-8 into the
    // logs, and the quotes and line breaks force JSON escapes.
    std::string prose(std::size_t bytes) {
        static const char* kWords[] = {"the",
                                       "parser",
                                       "reads",
                                       "each",
                                       "line",
                                       "and",
                                       "keeps",
                                       "a",
                                       "running",
                                       "total",
                                       "of",
                                       "tokens",
                                       "per",
                                       "day;",
                                       "I'll",
                                       "update",
                                       "`bucketByDay`",
                                       "so",
                                       "that",
                                       "cached",
                                       "writes",
                                       "are",
                                       "priced",
                                       "correctly.",
                                       "Let",
                                       "me",
                                       "check",
                                       "café",
                                       "naïve",
                                       "tests",
                                       "first:",
                                       "\"quoted\"",
                                       "path/to/file.cpp",
                                       "→",
                                       "done."};
        std::string out;
        while (out.size() < bytes) {
            out += kWords[below(std::size(kWords))];
            out += below(12) == 0 ? "\n\n" : " ";
        }
        return out;
    }

    // Much denser in escapes than prose: tabs, quotes, backslashes, line breaks and the ESC
    // control character all have to be escaped when the JSON is dumped. As in prose, the size is a
    // minimum, here exceeded by less than one line.
    std::string code(std::size_t bytes) {
        static const char* kLines[] = {
            "#include <string>",
            "namespace zelk::core {",
            "    const double cost = input * price + cached * (price * 0.1);",
            "    if (line.empty()) { continue; }",
            "\tfor (const auto& [date, models] : days) {",
            "    std::string text = \"quoted \\\"value\\\" here\";",
            "    // TODO: handle the cut-off last line",
            "}",
            "\x1b[32m✓\x1b[0m 42 tests passed",
            "    return result; // 完了",
        };
        std::string out;
        int lineNo = 1;
        while (out.size() < bytes) {
            // Each line gets a running number and a tab, as in a numbered file listing, which adds
            // one more escape per line.
            out += "    " + std::to_string(lineNo++) + "\t";
            out += kLines[below(std::size(kLines))];
            out += '\n';
        }
        return out;
    }

private:
    std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

// Each field is taken from i on its own, so this is a spread of valid times, not a steady clock.
// For i = 4321: day 1 + 1 = 2, hour 7, minute 432 % 60 = 12, second 1, and 159877 % 1000 = 877 ms,
// giving 2025-10-02T07:12:01.877Z. The day stays within 1 to 28.
std::string timestamp(std::size_t i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "2025-10-%02zuT%02zu:%02zu:%02zu.%03zuZ", 1 + i / 4000 % 28,
                  i / 600 % 24, i / 10 % 60, i % 60, i * 37 % 1000);
    return buf;
}

// The envelope shared by assistant and user lines; the caller adds the message. Both uuids are
// fresh draws, so parentUuid doesn't point at an earlier line.
json claudeLine(Gen& g, const std::string& session, const char* type, std::size_t i) {
    return {{"parentUuid", g.uuid()}, {"isSidechain", false},
            {"userType", "external"}, {"cwd", "/Users/dev/projects/zelk"},
            {"sessionId", session},   {"version", "2.0.14"},
            {"gitBranch", "main"},    {"type", type},
            {"uuid", g.uuid()},       {"timestamp", timestamp(i)}};
}

// Each round appends four lines: three assistant lines that make up one response, then the user
// line with the result of its tool call.
std::string claudeCorpus() {
    Gen g;
    const std::string session = g.uuid();
    std::string text;
    std::size_t i = 0;
    while (text.size() < kCorpusBytes) {
        // Drawn once per round, outside the loop over the parts: the three lines must share the
        // message and request ids to count as one response, and the tool result must name the same
        // tool id.
        const std::string messageId = g.id("msg_01");
        const std::string requestId = g.id("req_011");
        const std::string toolId = g.id("toolu_01");
        json usage = {
            {"input_tokens", 4 + g.below(40)},
            {"cache_creation_input_tokens", g.below(6000)},
            {"cache_read_input_tokens", 10000 + g.below(90000)},
            {"cache_creation",
             {{"ephemeral_5m_input_tokens", g.below(6000)}, {"ephemeral_1h_input_tokens", 0}}},
            {"output_tokens", 1},
            {"service_tier", "standard"}};
        // One response streams as several lines with the same ids.
        const json contents[] = {
            {{{"type", "thinking"},
              {"thinking", g.prose(300 + g.below(1500))},
              {"signature", g.id("", 200)}}},
            {{{"type", "text"}, {"text", g.prose(200 + g.below(2500))}}},
            {{{"type", "tool_use"},
              {"id", toolId},
              {"name", "Edit"},
              {"input",
               {{"file_path", "/Users/dev/projects/zelk/core/src/log_parse.cpp"},
                {"old_string", g.code(500 + g.below(2500))},
                {"new_string", g.code(500 + g.below(3000))}}}}},
        };
        for (std::size_t part = 0; part < 3; ++part) {
            json line = claudeLine(g, session, "assistant", i++);
            // Only the last part carries the real output count, 100 to 999; the first two report
            // 1. The other usage figures repeat unchanged on all three lines, so adding up the
            // lines would count the response's input three times.
            usage["output_tokens"] = part < 2 ? 1 : 100 + g.below(900);
            line["message"] = {{"id", messageId},
                               {"type", "message"},
                               {"role", "assistant"},
                               {"model", "claude-sonnet-4-5-20250929"},
                               {"content", contents[part]},
                               {"stop_reason", part < 2 ? json(nullptr) : json("tool_use")},
                               {"stop_sequence", nullptr},
                               {"usage", usage}};
            line["requestId"] = requestId;
            text += line.dump() + "\n";
        }
        json result = claudeLine(g, session, "user", i++);
        const std::string output = g.code(1000 + g.below(6000));
        result["message"] = {
            {"role", "user"},
            {"content", {{{"tool_use_id", toolId}, {"type", "tool_result"}, {"content", output}}}}};
        // The same output is stored a second time, outside the message, so a large part of the
        // line's bytes lies in a field beside the usual content.
        result["toolUseResult"] = {{"stdout", output}, {"stderr", ""}, {"interrupted", false}};
        text += result.dump() + "\n";
    }
    return text;
}

// One session_meta line opens the log, then each round adds six lines, ending with a token_count
// event.
std::string codexCorpus() {
    Gen g;
    std::string text;
    std::size_t i = 0;
    // Running totals for the whole session, never reset between rounds. Being doubles, they are
    // dumped with a decimal point, such as 8000.0, unlike the integer counts in the Claude corpus.
    double input = 0, cached = 0, output = 0;
    auto add = [&](const char* type, json payload) {
        text += json{{"timestamp", timestamp(i++)}, {"type", type}, {"payload", std::move(payload)}}
                    .dump() +
                "\n";
    };
    add("session_meta",
        {{"id", g.uuid()}, {"cwd", "/Users/dev/projects/zelk"}, {"cli_version", "0.46.0"}});
    while (text.size() < kCorpusBytes) {
        add("turn_context",
            {{"cwd", "/Users/dev/projects/zelk"}, {"model", "gpt-5-codex"}, {"effort", "medium"}});
        add("event_msg", {{"type", "agent_reasoning"}, {"text", g.prose(200 + g.below(800))}});
        const std::string callId = g.id("call_");
        add("response_item",
            {{"type", "function_call"},
             {"name", "shell"},
             {"arguments", json{{"command", {"bash", "-lc", "rg -n parseCodexLog core"}}}.dump()},
             {"call_id", callId}});
        // The output is JSON dumped to a string and then dumped again as part of the line, so
        // escapes double up: a quote in the code becomes \" and then \\\". The arguments of the
        // function call are nested in the same way.
        add("response_item", {{"type", "function_call_output"},
                              {"call_id", callId},
                              {"output", json{{"output", g.code(1000 + g.below(6000))},
                                              {"metadata", {{"exit_code", 0}}}}
                                             .dump()}});
        add("response_item",
            {{"type", "message"},
             {"role", "assistant"},
             {"content", {{{"type", "output_text"}, {"text", g.prose(300 + g.below(2500))}}}}});
        // Input grows by at least 8000 a round and cached by at most 7999, so the cached total
        // always stays below the input total that includes it.
        input += 8000 + g.below(20000);
        cached += 6000 + g.below(2000);
        output += 100 + g.below(2000);
        json total = {{"input_tokens", input},
                      {"cached_input_tokens", cached},
                      {"output_tokens", output},
                      {"reasoning_output_tokens", 0},
                      {"total_tokens", input + output}};
        add("event_msg",
            {{"type", "token_count"},
             {"info",
              {{"total_token_usage", total},
               {"last_token_usage", total},
               {"model_context_window", 272000}}},
             {"rate_limits", {{"primary", {{"used_percent", 12.0}, {"window_minutes", 300}}}}}});
    }
    return text;
}

void BM_ParseClaudeLog(benchmark::State& state) {
    // Built before the timed loop, so generating the corpus doesn't count towards the result.
    const std::string text = claudeCorpus();
    std::size_t records = 0;
    for (auto _ : state) {
        // A new set for each iteration, so that no pass starts with the request keys of the one
        // before and all do the same work.
        RequestKeySet keys;
        const auto result = zelk::core::parseClaudeLog(text, keys);
        records = result.events.size();
        benchmark::DoNotOptimize(result);
    }
    // Total bytes over all iterations, from which the library derives bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["records"] = static_cast<double>(records);
    // Decimal megabytes, so a 16 MiB corpus shows as about 16.8.
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ParseClaudeLog)->Unit(benchmark::kMillisecond);

void BM_ParseCodexLog(benchmark::State& state) {
    const std::string text = codexCorpus();
    std::size_t records = 0;
    for (auto _ : state) {
        const auto result = zelk::core::parseCodexLog(text);
        records = result.events.size();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["records"] = static_cast<double>(records);
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ParseCodexLog)->Unit(benchmark::kMillisecond);

// Decodes the same text that the Claude benchmark parses, so the two throughputs can be compared
// directly. Its multi-byte characters keep this from being a pure ASCII measurement.
void BM_DecodeUtf8Valid(benchmark::State& state) {
    const std::string text = claudeCorpus();
    for (auto _ : state) {
        benchmark::DoNotOptimize(zelk::core::decodeUtf8(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeUtf8Valid)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
