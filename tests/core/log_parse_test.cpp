/*
 * Tests parseClaudeLog and parseCodexLog on JSON-lines logs, from fixtures and from lines built
 * with small helpers. A Claude response may span several lines and files: its key, made of message
 * id and request id, goes into the caller's RequestKeySet, so one event comes out. A Codex log
 * carries running totals, and an event is the difference from the totals before it, which makes
 * line order matter. Both parsers skip malformed lines without letting them change keys, totals or
 * project. Both also pass over some lines unparsed, which is why several tests spell words in
 * unusual ways.
 */
#include "../support/request_keys.hpp"
#include "zelk/core/log_parse.hpp"
#include "zelk/core/utf8.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace zelk::core {
namespace {

using nlohmann::json;

// Binary mode keeps carriage returns and odd bytes as they are on disk; in text mode Windows would
// turn CRLF into LF, and the line-ending tests would lose their subject.
std::string fixture(const char* name) {
    std::ifstream in(std::string(ZELK_TEST_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// dump writes no raw newline, even for one inside a text, so each value takes exactly one line.
// Members come out in alphabetical order, which puts "type" at the end of an assistant line.
std::string lines(std::initializer_list<json> values) {
    std::string text;
    for (const json& value : values) {
        text += value.dump();
        text += '\n';
    }
    return text;
}

// A null id or requestId leaves the member out, whereas "" writes an empty one; the repeat rules
// are tested with both.
json assistant(const char* id, const char* requestId, json usage, const char* timestamp,
               const char* model = "claude-sonnet-4-5") {
    json line = {{"type", "assistant"},
                 {"timestamp", timestamp},
                 {"message", {{"model", model}, {"usage", std::move(usage)}}}};
    if (id) {
        line["message"]["id"] = id;
    }
    if (requestId) {
        line["requestId"] = requestId;
    }
    return line;
}

// The counts are doubles, so 10 is written as 10.0, and the parser has to take that as a whole
// number. The one-hour part of the cache writes is not set here; tests add it themselves.
json counts(double input, double output, double cacheWrite = 0, double cacheRead = 0) {
    return {{"input_tokens", input},
            {"output_tokens", output},
            {"cache_creation_input_tokens", cacheWrite},
            {"cache_read_input_tokens", cacheRead}};
}

// Lists each event's own project, which can differ from result.project: an event keeps what was
// known at its line.
std::vector<std::optional<std::string>> projectsOf(const LogParseResult& result) {
    std::vector<std::optional<std::string>> out;
    for (const UsageEvent& event : result.events) {
        out.push_back(event.project);
    }
    return out;
}

// ---- Claude Code ---------------------------------------------------------------------

TEST(ClaudeLog, EmptyTextYieldsNothing) {
    RequestKeySet keys;
    const LogParseResult result = parseClaudeLog("", keys);
    EXPECT_TRUE(result.events.empty());
    EXPECT_FALSE(result.project);
    EXPECT_TRUE(keys.empty());
}

// The fixture repeats a response over several lines while it streams. Its event takes the time of
// the first line and the final counts, and the two keys come back in the order in which the
// responses appeared.
TEST(ClaudeLog, StreamedResponseCountsOnceWithItsFinalCounts) {
    RequestKeySet keys;
    std::vector<RequestKey> added;
    const LogParseResult result =
        parseClaudeLog(fixture("claude_streamed_response.jsonl"), keys, &added);
    ASSERT_EQ(result.events.size(), 2u);
    const UsageEvent& first = result.events[0];
    EXPECT_EQ(first.tool, ToolId::Claude);
    EXPECT_EQ(first.timestamp, "2025-10-14T09:41:07.250Z"); // the first line's
    EXPECT_EQ(first.model, "claude-sonnet-4-5-20250929");
    EXPECT_EQ(first.project, "/Users/a/proj");
    EXPECT_EQ(first.inputTokens, 3);
    EXPECT_EQ(first.outputTokens, 598); // not the 1 of the first two lines
    EXPECT_EQ(first.cacheWriteTokens, 2048);
    EXPECT_EQ(first.cacheWrite1hTokens, 0);
    EXPECT_EQ(first.cacheReadTokens, 15000);
    EXPECT_EQ(result.events[1].outputTokens, 172);
    EXPECT_EQ(added, zelk::testing::hashedKeys({"msg_01AB:req_02CD", "msg_01EF:req_03GH"}));
    EXPECT_EQ(keys, zelk::testing::hashedKeySet({"msg_01AB:req_02CD", "msg_01EF:req_03GH"}));
}

// Each count is the larger of the two lines, taken alone: input max(10, 4) = 10, output max(1,
// 300) = 300, cache write 500, one-hour part 100, cache read 9000. Neither line holds this mix.
// Time and model stay those of the first line, though the repeat is dated a day later and names
// another model.
TEST(ClaudeLog, RepeatRaisesEachCountToItsLargestSeparately) {
    json a = counts(10, 1, 500, 7000);
    a["cache_creation"] = {{"ephemeral_1h_input_tokens", 100}};
    json b = counts(4, 300, 200, 9000);
    b["cache_creation"] = {{"ephemeral_1h_input_tokens", 50}};
    RequestKeySet keys;
    const LogParseResult result =
        parseClaudeLog(lines({assistant("m", "r", a, "2025-03-07T10:00:00Z"),
                              assistant("m", "r", b, "2025-03-08T10:00:00Z", "claude-opus-4-1")}),
                       keys);
    ASSERT_EQ(result.events.size(), 1u);
    const UsageEvent& e = result.events[0];
    EXPECT_EQ(e.timestamp, "2025-03-07T10:00:00Z");
    EXPECT_EQ(e.model, "claude-sonnet-4-5");
    EXPECT_EQ(e.inputTokens, 10);
    EXPECT_EQ(e.outputTokens, 300);
    EXPECT_EQ(e.cacheWriteTokens, 500);
    EXPECT_EQ(e.cacheWrite1hTokens, 100);
    EXPECT_EQ(e.cacheReadTokens, 9000);
}

TEST(ClaudeLog, KeyCountedByAnotherFileIsSkippedAndLeftAlone) {
    // A key present before the call belongs to a log counted earlier, so its lines are skipped
    // entirely. That differs from a key added during the call, whose later lines still raise the
    // counts.
    RequestKeySet keys = zelk::testing::hashedKeySet({"msg_01AB:req_02CD"});
    std::vector<RequestKey> added;
    const LogParseResult result =
        parseClaudeLog(fixture("claude_streamed_response.jsonl"), keys, &added);
    ASSERT_EQ(result.events.size(), 1u);
    EXPECT_EQ(result.events[0].outputTokens, 172);
    EXPECT_EQ(added, zelk::testing::hashedKeys({"msg_01EF:req_03GH"}));
    EXPECT_EQ(keys.size(), 2u);
}

// Lines are passed over unparsed once the project is known, unless they could be of type
// "assistant": an escaped spelling of the type must still count.
TEST(ClaudeLog, EscapedAssistantTypeCountsAfterTheProjectIsKnown) {
    // Makes the project known from the first line; from then on lines may be passed over unparsed.
    std::string text = lines({{{"type", "user"}, {"cwd", "/Users/a/proj"}}});
    std::string line = assistant("m1", "r1", counts(7, 3), "2025-03-07T10:00:00Z").dump();
    // Replaces all 11 characters, quotes included, with a spelling that JSON reads as the same
    // word. The check below makes sure the plain word stands nowhere else in the line, where it
    // could let the line through for the wrong reason.
    line.replace(line.find("\"assistant\""), 11, "\"\\u0061ssist\\u0061nt\"");
    ASSERT_EQ(line.find("assistant"), std::string::npos);
    text += line + "\n";
    text += lines({{{"type", "user"}, {"message", {{"content", "plain"}}}}});

    RequestKeySet keys;
    const LogParseResult result = parseClaudeLog(text, keys);
    ASSERT_EQ(result.events.size(), 1u);
    EXPECT_EQ(result.events[0].inputTokens, 7);
    EXPECT_EQ(result.events[0].outputTokens, 3);
    EXPECT_EQ(result.project, "/Users/a/proj");
}

// Counts events and keys separately: a skipped line must leave no key behind, and a response
// without a full pair of ids counts without adding one.
TEST(ClaudeLog, WhichLinesYieldRecords) {
    const char* ts = "2025-03-07T10:00:00Z";
    json synthetic = assistant("m1", "r1", counts(1, 1), ts, "<synthetic>");
    json noModel = assistant("m1", "r1", counts(1, 1), ts);
    noModel["message"].erase("model");
    json emptyModel = assistant("m1", "r1", counts(1, 1), ts, "");
    json noUsage = assistant("m1", "r1", counts(1, 1), ts);
    noUsage["message"].erase("usage");
    json usageNotObject = assistant("m1", "r1", counts(1, 1), ts);
    usageNotObject["message"]["usage"] = json::array();
    json messageNotObject = {{"type", "assistant"}, {"timestamp", ts}, {"message", "hi"}};
    json noTimestamp = assistant("m1", "r1", counts(1, 1), ts);
    noTimestamp.erase("timestamp");
    json emptyTimestamp = assistant("m1", "r1", counts(1, 1), "");
    json userType = assistant("m1", "r1", counts(1, 1), ts);
    userType["type"] = "user";
    json typeNotText = assistant("m1", "r1", counts(1, 1), ts);
    typeNotText["type"] = 1;
    json escapedType = assistant("m9", "r9", counts(1, 1), ts);
    // Escapes the value of "type" alone; searching for the member name as well keeps the match off
    // other texts.
    const std::string escaped = [&] {
        std::string text = escapedType.dump();
        const std::string plain = "\"type\":\"assistant\"";
        text.replace(text.find(plain), plain.size(), "\"type\":\"\\u0061ssistant\"");
        return text + "\n";
    }();

    // With skipped lines first, m1 and r1 count once at the valid fourth line: 1 record, 1 key.
    // Without a requestId, or with an empty id, two equal lines give 2 records and 0 keys, since
    // there is nothing to tell a repeat by. "{}{}" is not one JSON value, so that line is passed
    // over and the next is read.
    const struct {
        const char* what;
        std::string text;
        std::size_t records;
        std::size_t keys;
    } cases[] = {
        {"synthetic model", lines({synthetic}), 0, 0},
        {"absent model", lines({noModel}), 0, 0},
        {"empty model", lines({emptyModel}), 0, 0},
        {"no usage", lines({noUsage}), 0, 0},
        {"usage not an object", lines({usageNotObject}), 0, 0},
        {"message not an object", lines({messageNotObject}), 0, 0},
        {"no timestamp", lines({noTimestamp}), 0, 0},
        {"empty timestamp", lines({emptyTimestamp}), 0, 0},
        {"type user", lines({userType}), 0, 0},
        {"type not text", lines({typeNotText}), 0, 0},
        {"type written with an escape", escaped, 1, 1},
        {"skipped lines add no key, so a later valid line counts",
         lines({synthetic, noModel, noUsage, assistant("m1", "r1", counts(1, 1), ts)}), 1, 1},
        {"same id without requestId is never a repeat",
         lines({assistant("m1", nullptr, counts(1, 1), ts),
                assistant("m1", nullptr, counts(1, 1), ts)}),
         2, 0},
        {"empty ids are never a repeat",
         lines({assistant("", "r", counts(1, 1), ts), assistant("", "r", counts(1, 1), ts)}), 2, 0},
        {"same requestId, other message ids",
         lines({assistant("m1", "r", counts(1, 1), ts), assistant("m2", "r", counts(1, 1), ts)}), 2,
         2},
        {"null, numbers, arrays and texts are skipped",
         "null\n42\n[1,2]\n\"assistant\"\ntrue\n" + lines({assistant("m", "r", counts(1, 1), ts)}),
         1, 1},
        {"whitespace-only lines", " \t \n\n\r\n" + lines({assistant("m", "r", counts(1, 1), ts)}),
         1, 1},
        {"two values on one line", "{}{}\n" + lines({assistant("m", "r", counts(1, 1), ts)}), 1, 1},
    };
    for (const auto& c : cases) {
        RequestKeySet keys;
        const LogParseResult result = parseClaudeLog(c.text, keys);
        EXPECT_EQ(result.events.size(), c.records) << c.what;
        EXPECT_EQ(keys.size(), c.keys) << c.what;
    }
}

TEST(ClaudeLog, CountsAndTheirDefaults) {
    const char* ts = "2025-03-07T10:00:00Z";
    // A null count reads as 0 like an absent one and does not spoil the line: the 7 beside it is
    // kept.
    json nullCounts = {
        {"input_tokens", nullptr}, {"output_tokens", 7}, {"cache_creation", nullptr}};
    // The one-hour part is contained in the cache writes, not added to them: 10000 written, 4000
    // of them for one hour, leaves cacheWriteTokens at 10000.
    json withOneHour = counts(1, 2, 10000, 3);
    withOneHour["cache_creation"] = {{"ephemeral_1h_input_tokens", 4000}};
    json big = counts(1e15, 9007199254740992.0, 0, 0); // up to 2^53, every count is exact
    const struct {
        const char* what;
        json usage;
        double input, output, cacheWrite, cacheWrite1h, cacheRead;
    } cases[] = {
        {"no counts at all", json::object(), 0, 0, 0, 0, 0},
        {"null counts and null cache_creation", nullCounts, 0, 7, 0, 0, 0},
        {"without cache_creation", counts(1, 2, 10000, 3), 1, 2, 10000, 0, 3},
        {"with a one-hour part", withOneHour, 1, 2, 10000, 4000, 3},
        {"large numbers up to 2^53", big, 1e15, 9007199254740992.0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        RequestKeySet keys;
        const LogParseResult result =
            parseClaudeLog(lines({assistant("m", "r", c.usage, ts)}), keys);
        ASSERT_EQ(result.events.size(), 1u) << c.what;
        const UsageEvent& e = result.events[0];
        EXPECT_EQ(e.inputTokens, c.input) << c.what;
        EXPECT_EQ(e.outputTokens, c.output) << c.what;
        EXPECT_EQ(e.cacheWriteTokens, c.cacheWrite) << c.what;
        EXPECT_EQ(e.cacheWrite1hTokens, c.cacheWrite1h) << c.what;
        EXPECT_EQ(e.cacheReadTokens, c.cacheRead) << c.what;
    }
}

// A count no log can hold makes its line malformed: skipped, adding no key, so a later good
// line of the same response still counts.
TEST(ClaudeLog, HostileCountsMakeTheLineMalformed) {
    const char* ts = "2025-03-07T10:00:00Z";
    // The number is raw text because a json value cannot hold 1e400. 9007199254740993 is 2^53 + 1
    // and would round to the permitted 2^53 if it were turned into a double before the check. The
    // last case opens an inner object in member and closes it in number.
    const struct {
        const char* what;
        const char* member;
        const char* number; // as written in the log
    } cases[] = {
        {"negative input", "\"input_tokens\"", "-10000000"},
        {"huge output", "\"output_tokens\"", "1e308"},
        {"beyond 2^53", "\"cache_read_input_tokens\"", "9007199254740993"},
        {"beyond 2^64", "\"cache_creation_input_tokens\"", "1e20"},
        {"fractional", "\"input_tokens\"", "2.5"},
        {"negative fraction", "\"output_tokens\"", "-0.5"},
        {"overflowing exponent", "\"input_tokens\"", "1e400"},
        {"hostile one-hour part", "\"cache_creation\":{\"ephemeral_1h_input_tokens\"", "-1}"},
    };
    for (const auto& c : cases) {
        const std::string hostile =
            std::string(R"({"type":"assistant","timestamp":")") + ts +
            R"(","requestId":"r","message":{"id":"m","model":"claude-sonnet-4-5","usage":{)" +
            c.member + ":" + c.number + "}}}\n";
        RequestKeySet keys;
        // Both lines share the ids m and r. Had a hostile count been kept, merging by the larger
        // value would show it: 1e308, for one, in place of output 4.
        const LogParseResult result =
            parseClaudeLog(hostile + lines({assistant("m", "r", counts(3, 4), ts)}), keys);
        ASSERT_EQ(result.events.size(), 1u) << c.what;
        EXPECT_EQ(result.events[0].inputTokens, 3) << c.what;
        EXPECT_EQ(result.events[0].outputTokens, 4) << c.what;
        EXPECT_EQ(result.events[0].cacheReadTokens, 0) << c.what;
    }
}

// An empty cwd is held until a non-empty one comes, and the first non-empty one stays for good.
// Absent and empty are different results, std::nullopt and "".
TEST(ClaudeLog, ProjectIsTheFirstNonEmptyCwdOnAnyLine) {
    const char* ts = "2025-03-07T10:00:00Z";
    auto withCwd = [](json line, const char* cwd) {
        line["cwd"] = cwd;
        return line;
    };
    const json user = {{"type", "user"}, {"cwd", "/Users/a/proj"}};
    const json emptyCwd = {{"type", "user"}, {"cwd", ""}};
    const json numberCwd = {{"type", "user"}, {"cwd", 5}};
    const json a1 = assistant("m1", "r1", counts(1, 1), ts);
    const json a2 = assistant("m2", "r2", counts(1, 1), ts);
    using Projects = std::vector<std::optional<std::string>>;
    const struct {
        const char* what;
        std::string text;
        // The parse's final answer, while perRecord holds what each event got at its line. So a1
        // before the first cwd has no project even though the parse ends with /Users/a/proj.
        std::optional<std::string> project;
        Projects perRecord;
    } cases[] = {
        {"first line of another type sets it for good",
         lines({user, withCwd(a1, "/Users/b"), withCwd(a2, "/Users/c")}),
         "/Users/a/proj",
         {"/Users/a/proj", "/Users/a/proj"}},
        {"records before the first cwd carry none",
         lines({a1, user, a2}),
         "/Users/a/proj",
         {std::nullopt, "/Users/a/proj"}},
        {"all cwd empty gives the empty project", lines({emptyCwd, a1, emptyCwd}), "", {""}},
        {"an empty cwd is replaced by a later non-empty one",
         lines({emptyCwd, a1, withCwd(a2, "/Users/d")}),
         "/Users/d",
         {"", "/Users/d"}},
        {"a cwd that is no text is ignored", lines({numberCwd, a1}), std::nullopt, {std::nullopt}},
        {"a cwd on an unparsable line is not read",
         "{\"cwd\":\"/x\",\n" + lines({a1}),
         std::nullopt,
         {std::nullopt}},
    };
    for (const auto& c : cases) {
        RequestKeySet keys;
        const LogParseResult result = parseClaudeLog(c.text, keys);
        EXPECT_EQ(result.project, c.project) << c.what;
        EXPECT_EQ(projectsOf(result), c.perRecord) << c.what;
    }
}

TEST(ClaudeLog, DamagedFileWithWindowsLineEndings) {
    RequestKeySet keys;
    const LogParseResult result = parseClaudeLog(fixture("claude_damaged_crlf.jsonl"), keys);
    ASSERT_EQ(result.events.size(), 1u); // trailing comma and the cut-off last line fail
    EXPECT_EQ(result.events[0].inputTokens, 10);
    EXPECT_EQ(result.events[0].outputTokens, 20);
    EXPECT_EQ(result.project, "/Users/a/proj");
    EXPECT_EQ(keys, zelk::testing::hashedKeySet({"msg_1:req_1"}));
}

TEST(ClaudeLog, SameResultWhereverTheLineSitsInItsBuffer) {
    // Lines far from the end are parsed in place, the last ones from a copy.
    const std::string line = lines({assistant("m", "r", counts(5, 6), "2025-03-07T10:00:00Z")});
    // Adds 0 to 196 blanks in steps of 7 after the record, which moves it away from the end of the
    // buffer without changing its meaning.
    for (std::size_t filler = 0; filler < 200; filler += 7) {
        const std::string text = line + std::string(filler, ' ') + "\n";
        RequestKeySet keys;
        const LogParseResult result = parseClaudeLog(text, keys);
        ASSERT_EQ(result.events.size(), 1u) << filler;
        EXPECT_EQ(result.events[0].outputTokens, 6) << filler;
    }
    // A cut-off line followed by a full one must not borrow its bytes.
    const std::string cut = line.substr(0, line.size() - 3);
    RequestKeySet keys;
    // The cut takes off the closing quote, the brace and the newline, so the last text of the line
    // is left open. Both calls share keys, and the second still counts one event, which shows that
    // the cut line added no key.
    EXPECT_EQ(parseClaudeLog(cut, keys).events.size(), 0u);
    EXPECT_EQ(parseClaudeLog(cut + "\n" + line, keys).events.size(), 1u);
}

TEST(ClaudeLog, BytesAsStoredReadAsTheirDecodedText) {
    // A log read as stored keeps bytes that are not UTF-8; each ill-formed sequence must read
    // as one U+FFFD, as in the decoded text, on the line that holds it and nowhere else.
    const std::string usage = R"("usage":{"input_tokens":1,"output_tokens":2})";
    const auto record = [&](const std::string& model, const std::string& cwd) {
        return R"({"type":"assistant","cwd":")" + cwd +
               R"(","timestamp":"2025-03-07T10:00:00Z","message":{"model":")" + model + R"(",)" +
               usage + "}}\n";
    };
    struct Case {
        const char* name;
        std::string text;
        std::size_t events;
        std::string model;
        std::optional<std::string> project;
    };
    // A cut sequence must end before the byte that breaks it: the quote after 0xE2 0x82 still
    // closes the text, and the z after 0xC3 stays. In the case with 0xC0 0xAF the bad bytes lie in
    // the message of a user line, whose cwd /q is still taken and wins over the later /p. Outside
    // a string even a replaced byte is no JSON, so that line fails.
    const Case cases[] = {
        {"lone byte in the model", record("claude-\xFF", "/p"), 1, "claude-\xEF\xBF\xBD", "/p"},
        {"cut sequence before the quote", record("m", "/p\xE2\x82"), 1, "m", "/p\xEF\xBF\xBD"},
        {"lead byte, then a letter", record("a\xC3z", "/p"), 1, "a\xEF\xBF\xBDz", "/p"},
        {"valid text is left alone", record("m\xC3\xA9", "/p"), 1, "m\xC3\xA9", "/p"},
        {"on another line only",
         R"({"type":"user","cwd":"/q","message":")"
         "\xC0\xAF"
         R"("})"
         "\n" +
             record("m", "/p"),
         1, "m", "/q"},
        {"outside any string the line stays malformed", "\xFF" + record("m", "/p"), 0, "",
         std::nullopt},
    };
    for (const Case& c : cases) {
        RequestKeySet keys, decodedKeys;
        const LogParseResult stored = parseClaudeLog(c.text, keys);
        // The decoded text is the yardstick: parsing the stored bytes must give the same events
        // and project.
        const LogParseResult decoded = parseClaudeLog(decodeUtf8(c.text), decodedKeys);
        EXPECT_EQ(stored.events, decoded.events) << c.name;
        EXPECT_EQ(stored.project, decoded.project) << c.name;
        ASSERT_EQ(stored.events.size(), c.events) << c.name;
        EXPECT_EQ(stored.project, c.project) << c.name;
        if (c.events > 0) {
            EXPECT_EQ(stored.events[0].model, c.model) << c.name;
        }
    }
}

TEST(Parsers, NeverFailOnCutOffOrArbitraryText) {
    // Every prefix stands for a file read while its last line is being written.
    for (const char* name : {"claude_streamed_response.jsonl", "codex_running_totals.jsonl",
                             "claude_damaged_crlf.jsonl"}) {
        // Both parsers run over each fixture, also over the one made for the other, as if a log
        // had been handed to the wrong parser.
        const std::string full = fixture(name);
        RequestKeySet all;
        const std::size_t complete = parseClaudeLog(full, all).events.size();
        // The loop includes the full size, so the uncut text is tried as well. Each round needs a
        // new key set, or responses counted in a shorter prefix would be skipped in the longer
        // ones.
        for (std::size_t n = 0; n <= full.size(); ++n) {
            RequestKeySet keys;
            const std::size_t counted = parseClaudeLog(full.substr(0, n), keys).events.size();
            // Cutting a line can only lose records, except where the cut drops the
            // trailing comma that made the damaged fixture's line invalid.
            if (std::string_view(name) != "claude_damaged_crlf.jsonl") {
                EXPECT_LE(counted, complete) << name << " cut at " << n;
            }
            // The result is dropped: what matters here is that the call returns for each prefix.
            parseCodexLog(full.substr(0, n));
        }
    }
    // Rich in JSON punctuation, digits and the letters of true and null, so that the noise gets
    // further into the parsers than random bytes would. The last bytes bring in ill-formed UTF-8
    // and the parts of a byte order mark.
    static constexpr char kAlphabet[] = "{}[]\":,\\\n\r 0123456789abcdeftrunl\x80\xff\xEF\xBB\xBF";
    // A fixed seed makes the noise the same in each run, so a failure can be repeated. The
    // unsigned arithmetic below wraps at 32 bits, which is well defined.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string noise;
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Takes the top eight bits, which vary better than the low ones in a generator of this
            // kind; the - 1 leaves out the literal's closing NUL.
            noise += kAlphabet[(seed >> 24) % (sizeof kAlphabet - 1)];
        }
        RequestKeySet keys;
        parseClaudeLog(noise, keys);
        parseCodexLog(noise);
    }
}

// ---- Codex ---------------------------------------------------------------------------

json tokenCount(const char* timestamp, json totals) {
    // The totals sit at payload.info.total_token_usage. Cases below break single steps of that
    // path, such as a null info.
    return {{"timestamp", timestamp},
            {"type", "event_msg"},
            {"payload", {{"type", "token_count"}, {"info", {{"total_token_usage", totals}}}}}};
}

// Without a value the cached member is left out altogether, which lets the cases tell absent from
// 0.
json totals(double input, std::optional<double> cached, double output) {
    json t = {{"input_tokens", input}, {"output_tokens", output}};
    if (cached) {
        t["cached_input_tokens"] = *cached;
    }
    return t;
}

json turnContext(const char* model, const char* cwd = nullptr) {
    json payload = {{"model", model}};
    if (cwd) {
        payload["cwd"] = cwd;
    }
    return {{"type", "turn_context"}, {"payload", payload}};
}

// The input is the full figure with the cached part still in it: first totals of 100 with 10
// cached and output 5 give {100, 10, 5}, not 90.
struct Diff {
    double input, cached, output;
    bool operator==(const Diff&) const = default;
};

std::vector<Diff> diffsOf(const LogParseResult& result) {
    std::vector<Diff> out;
    for (const UsageEvent& e : result.events) {
        out.push_back({e.inputTokens, e.cacheReadTokens, e.outputTokens});
    }
    return out;
}

TEST(CodexLog, RunningTotalsWorkedExample) {
    const LogParseResult result = parseCodexLog(fixture("codex_running_totals.jsonl"));
    ASSERT_EQ(result.events.size(), 3u);
    EXPECT_EQ(diffsOf(result),
              (std::vector<Diff>{{1000, 200, 100}, {2000, 1600, 150}, {500, 0, 40}}));
    for (const UsageEvent& e : result.events) {
        EXPECT_EQ(e.tool, ToolId::Codex);
        EXPECT_EQ(e.model, "gpt-5-codex");
        EXPECT_EQ(e.project, "/Users/a/codex-proj"); // session_meta came first
        EXPECT_EQ(e.cacheWriteTokens, 0);
        // The one-hour part is left unset for Codex, while a Claude event gives 0 when its log
        // names none.
        EXPECT_FALSE(e.cacheWrite1hTokens);
    }
    EXPECT_EQ(result.events[0].timestamp, "2025-10-14T09:00:05.000Z");
    EXPECT_EQ(result.project, "/Users/a/codex-proj");
}

// An event is the new totals minus the previous ones, field by field, and a cached or output
// figure that falls counts as 0. When input falls, the session is taken to have started over and
// the new totals count whole.
TEST(CodexLog, DifferenceRules) {
    const char* ts = "2025-10-14T09:00:00Z";
    json infoNull = tokenCount(ts, totals(0, 0, 0));
    infoNull["payload"]["info"] = nullptr;
    // Its totals lie between those of the neighbours: were they taken as previous, the next
    // difference would be 1000 and not 2000.
    json noTimestamp = tokenCount(ts, totals(2000, 0, 200));
    noTimestamp.erase("timestamp");
    // The text "2000" is not read as a number. Taking it would turn the next line, at 1500, into a
    // reset.
    json inputNotNumber = tokenCount(ts, totals(0, 0, 0));
    inputNotNumber["payload"]["info"]["total_token_usage"]["input_tokens"] = "2000";
    // With cached absent, then 40, then absent again, the cached differences are 0, 40 and 0, the
    // last because 0 - 40 is held at 0. An all-zero first line yields no event, as there is
    // nothing to count.
    const struct {
        const char* what;
        std::string text;
        std::vector<Diff> diffs;
    } cases[] = {
        {"same totals twice: one record",
         lines({tokenCount(ts, totals(100, 10, 5)), tokenCount(ts, totals(100, 10, 5))}),
         {{100, 10, 5}}},
        {"output falls while input rises",
         lines({tokenCount(ts, totals(100, 0, 50)), tokenCount(ts, totals(300, 0, 20))}),
         {{100, 0, 50}, {200, 0, 0}}},
        {"cached falls while input rises",
         lines({tokenCount(ts, totals(100, 80, 5)), tokenCount(ts, totals(300, 40, 6))}),
         {{100, 80, 5}, {200, 0, 1}}},
        {"absent cached counts as 0 on both sides",
         lines({tokenCount(ts, totals(100, std::nullopt, 5)), tokenCount(ts, totals(300, 40, 6)),
                tokenCount(ts, totals(400, std::nullopt, 7))}),
         {{100, 0, 5}, {200, 40, 1}, {100, 0, 1}}},
        {"null info and missing timestamp leave the previous totals",
         lines({tokenCount(ts, totals(1000, 0, 100)), infoNull, noTimestamp,
                tokenCount(ts, totals(3000, 0, 300))}),
         {{1000, 0, 100}, {2000, 0, 200}}},
        {"totals without a numeric input are passed over",
         lines({tokenCount(ts, totals(1000, 0, 100)), inputNotNumber,
                tokenCount(ts, totals(1500, 0, 100))}),
         {{1000, 0, 100}, {500, 0, 0}}},
        {"zero first totals make no record but count as previous",
         lines({tokenCount(ts, totals(0, 0, 0)), tokenCount(ts, totals(0, 0, 10))}),
         {{0, 0, 10}}},
        {"input only", lines({tokenCount(ts, totals(5, 0, 0))}), {{5, 0, 0}}},
        {"a reset takes the new totals whole",
         lines({tokenCount(ts, totals(1000, 900, 100)), tokenCount(ts, totals(10, 5, 1))}),
         {{1000, 900, 100}, {10, 5, 1}}},
        {"malformed lines, non-objects and other payload types",
         "null\n[1]\n7\n{bad\n" +
             lines({{{"type", "event_msg"}, {"payload", {{"type", "agent_message"}}}},
                    {{"type", "event_msg"}},
                    {{"type", "event_msg"}, {"payload", nullptr}},
                    {{"type", "response_item"}, {"payload", {{"type", "token_count"}}}},
                    tokenCount(ts, totals(1, 0, 1))}),
         {{1, 0, 1}}},
        // As Codex writes them: only the first is of type "response_item".
        {"a line that opens as a response item is one; others that hold its words are read",
         R"({"timestamp":"t","type":"response_item","payload":{"type":"token_count","info":)"
         R"({"total_token_usage":{"input_tokens":9,"output_tokens":9}}}})"
         "\n"
         R"({"timestamp":"t\",\"type\":\"response_item","type":"event_msg","payload":)"
         R"({"type":"token_count","info":{"total_token_usage":{"input_tokens":5,)"
         R"("output_tokens":5}}}})"
         "\n"
         R"({"timestamp":"t","type":"event_msg","payload":{"type":"token_count","note":)"
         R"({"type":"response_item"},"info":{"total_token_usage":{"input_tokens":7,)"
         R"("output_tokens":7}}}})"
         "\n",
         {{5, 0, 5}, {2, 0, 2}}},
    };
    // In the response-item case the 9s belong to the line that is skipped. Had they counted, input
    // 5 would look like a reset after 9; instead the list starts at {5, 0, 5} and goes on with 7 -
    // 5 = 2.
    for (const auto& c : cases) {
        EXPECT_EQ(diffsOf(parseCodexLog(c.text)), c.diffs) << c.what;
    }
}

// Running totals that no session can reach are a malformed line: the totals before it stay
// the previous ones, so the next line's difference covers both steps.
// Lines are passed over before parsing only when they cannot matter: words spelled with \u
// escapes still count, in either parser.
TEST(Parsers, WordsSpelledWithEscapesStillCount) {
    // With the project known, a Claude line no longer has to be parsed for its cwd, so this first
    // line is what makes the spelling matter.
    const std::string known = lines({{{"type", "user"}, {"cwd", "/Users/a/proj"}}});
    std::string usage = assistant("m1", "r1", counts(7, 3), "2025-03-07T10:00:00Z").dump();
    usage.replace(usage.find("\"usage\""), 7, "\"us\\u0061ge\"");
    RequestKeySet keys;
    const LogParseResult claude = parseClaudeLog(known + usage + "\n", keys);
    ASSERT_EQ(claude.events.size(), 1u);
    EXPECT_EQ(claude.events[0].inputTokens, 7);

    const char* ts = "2025-10-14T09:00:00Z";
    std::string turn = json{{"type", "turn_context"}, {"payload", {{"model", "gpt-5"}}}}.dump();
    turn.replace(turn.find("turn_context"), 12, "turn_c\\u006fntext");
    std::string count = tokenCount(ts, totals(100, 10, 5)).dump();
    count.replace(count.find("token_count"), 11, "t\\u006fken_count");
    const LogParseResult codex = parseCodexLog(turn + "\n" + count + "\n");
    ASSERT_EQ(codex.events.size(), 1u);
    // "unknown" here would mean that the turn_context line had been passed over.
    EXPECT_EQ(codex.events[0].model, "gpt-5");
    EXPECT_EQ(codex.events[0].inputTokens, 100);
}

// Any letter of a deciding word may be an escape, with either case of hex digits; an escape
// of another letter, or a longer word, is not the word.
TEST(Parsers, EverySpellingOfTheDecidingWords) {
    const std::string known = lines({{{"type", "user"}, {"cwd", "/Users/a/proj"}}});
    const std::string claudeLine =
        assistant("m1", "r1", counts(7, 3), "2025-03-07T10:00:00Z").dump();
    const char* ts = "2025-10-14T09:00:00Z";
    // The project comes from session_meta alone, since this turn_context has no cwd. A
    // session_meta that is not recognised therefore shows as a missing project while the event
    // still counts.
    const std::string codexText =
        json{{"type", "session_meta"}, {"payload", {{"cwd", "/Users/a/codex"}}}}.dump() + "\n" +
        turnContext("gpt-5").dump() + "\n" + tokenCount(ts, totals(100, 10, 5)).dump() + "\n";
    const struct {
        const char* what;
        bool claude;
        std::string word, spelling;
        std::size_t records;
        std::optional<std::string> codexProject = std::nullopt;
    } cases[] = {
        {"usage, first letter", true, "\"usage\"", "\"\\u0075sage\"", 1},
        {"usage, last letter", true, "\"usage\"", "\"usag\\u0065\"", 1},
        {"usage, every letter", true, "\"usage\"", "\"\\u0075\\u0073\\u0061\\u0067\\u0065\"", 1},
        {"assistant, upper-case hex", true, "\"assistant\"", "\"assista\\u006Et\"", 1},
        {"assistant, last letter", true, "\"assistant\"", "\"assistan\\u0074\"", 1},
        {"usage, escaped capital", true, "\"usage\"", "\"\\u0055sage\"", 0},
        {"assistant, longer word", true, "\"assistant\"", "\"assistants\"", 0},
        {"token_count, last letter", false, "\"token_count\"", "\"token_coun\\u0074\"", 1,
         "/Users/a/codex"},
        {"token_count, upper-case hex", false, "\"token_count\"", "\"\\u0074oken_c\\u006Funt\"", 1,
         "/Users/a/codex"},
        {"turn_context, first letter", false, "\"turn_context\"", "\"\\u0074urn_context\"", 1,
         "/Users/a/codex"},
        {"session_meta, last letter", false, "\"session_meta\"", "\"session_met\\u0061\"", 1,
         "/Users/a/codex"},
        {"session_meta, escaped capital", false, "\"session_meta\"", "\"\\u0053ession_meta\"", 1},
        {"token_count, shorter word", false, "\"token_count\"", "\"token_coun\"", 0,
         "/Users/a/codex"},
    };
    for (const auto& c : cases) {
        std::string text = c.claude ? claudeLine : codexText;
        const std::size_t at = text.find(c.word);
        // Stops before replace, which throws when the position is npos.
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.word.size(), c.spelling);
        if (c.claude) {
            RequestKeySet keys;
            const LogParseResult result = parseClaudeLog(known + text + "\n", keys);
            EXPECT_EQ(result.events.size(), c.records) << c.what;
        } else {
            const LogParseResult result = parseCodexLog(text);
            EXPECT_EQ(result.events.size(), c.records) << c.what;
            EXPECT_EQ(result.project, c.codexProject) << c.what;
        }
    }
}

// The deciding words are looked for many bytes at a time from the end of the line: wherever
// they fall in those steps, the line still counts.
TEST(Parsers, DecidingWordsCountAtEveryDistanceFromTheLineEnd) {
    const std::string known = lines({{{"type", "user"}, {"cwd", "/Users/a/proj"}}});
    const std::string record = "{\"type\":\"assistant\",\"timestamp\":\"2025-03-07T10:00:00Z\","
                               "\"message\":{\"model\":\"m\",\"usage\":{\"input_tokens\":1}}}";
    const std::string meta = "{\"type\":\"session_meta\",\"payload\":{\"cwd\":\"/p\"}}";
    // Shifts the words by one byte each round, 71 positions in all, so they fall on and across the
    // edges of steps up to 64 bytes wide.
    for (std::size_t padding = 0; padding <= 70; ++padding) {
        const std::string spaces(padding, ' ');
        RequestKeySet keys;
        EXPECT_EQ(parseClaudeLog(known + record + spaces + "\n", keys).events.size(), 1u)
            << padding;
        EXPECT_EQ(parseCodexLog(meta + spaces + "\n").project, "/p") << padding;
    }
}

TEST(CodexLog, HostileTotalsMakeTheLineMalformed) {
    const char* ts = "2025-10-14T09:00:00Z";
    // Raw text again, since 1e999 has no finite value to build a json number from. In the cached
    // cases input and output are sound, so cached alone condemns the line.
    const struct {
        const char* what;
        const char* totals; // the total_token_usage object as written in the log
    } cases[] = {
        {"negative input", R"({"input_tokens":-10000000,"output_tokens":100})"},
        {"huge output", R"({"input_tokens":2000,"output_tokens":1e308})"},
        {"input beyond 2^53", R"({"input_tokens":9007199254740993,"output_tokens":100})"},
        {"fractional cached",
         R"({"input_tokens":1200,"cached_input_tokens":0.5,"output_tokens":120})"},
        {"negative cached",
         R"({"input_tokens":1200,"cached_input_tokens":-7,"output_tokens":120})"},
        {"overflowing exponent", R"({"input_tokens":1e999,"output_tokens":100})"},
    };
    for (const auto& c : cases) {
        const std::string hostile =
            std::string(R"({"timestamp":")") + ts +
            R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":)" +
            c.totals + "}}}\n";
        // The hostile line stands between inputs of 1000 and 1500, so the next difference must be
        // 500. Had an input of 1200 been taken as previous, it would be 300; after a negative one
        // it would be larger than 500.
        const std::string text = lines({tokenCount(ts, totals(1000, 0, 100))}) + hostile +
                                 lines({tokenCount(ts, totals(1500, 0, 150))});
        EXPECT_EQ(diffsOf(parseCodexLog(text)), (std::vector<Diff>{{1000, 0, 100}, {500, 0, 50}}))
            << c.what;
    }
}

TEST(CodexLog, ModelAndProject) {
    const char* ts = "2025-10-14T09:00:00Z";
    // An empty cwd counts as the project for good here, unlike in a Claude log, where a later
    // non-empty one replaces it.
    const json metaEmpty = {{"type", "session_meta"}, {"payload", {{"cwd", ""}}}};
    // A cwd outside the payload is not read, and the line does not stop a later turn_context from
    // setting the project.
    const json metaNoPayload = {{"type", "session_meta"}, {"cwd", "/ignored"}};
    const json metaNullPayload = {{"type", "session_meta"}, {"payload", nullptr}};
    // Model and project behave differently: a turn_context changes the model of the events after
    // it, while the first project found stays. So /q is ignored in the second case, though
    // gpt-5-codex from the same line is taken.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> models;
        std::optional<std::string> project;
    } cases[] = {
        {"before any turn_context the model is unknown",
         lines({tokenCount(ts, totals(1, 0, 1)), turnContext("gpt-5")}),
         {"unknown"},
         std::nullopt},
        {"a later turn_context changes later records only",
         lines({turnContext("gpt-5", "/p"), tokenCount(ts, totals(1, 0, 1)),
                turnContext("gpt-5-codex", "/q"), tokenCount(ts, totals(2, 0, 2))}),
         {"gpt-5", "gpt-5-codex"},
         "/p"},
        {"an empty cwd is a project and is never replaced",
         lines({metaEmpty, turnContext("o3", "/later"), tokenCount(ts, totals(1, 0, 1))}),
         {"o3"},
         ""},
        {"session_meta without payload is passed over",
         lines({metaNoPayload, metaNullPayload, turnContext("o3", "/from-turn"),
                tokenCount(ts, totals(1, 0, 1))}),
         {"o3"},
         "/from-turn"},
        {"empty text", "", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const LogParseResult result = parseCodexLog(c.text);
        std::vector<std::string> models;
        for (const UsageEvent& e : result.events) {
            models.push_back(e.model);
        }
        EXPECT_EQ(models, c.models) << c.what;
        EXPECT_EQ(result.project, c.project) << c.what;
    }
}

TEST(CodexLog, RecordsCarryTheProjectKnownAtTheirLine) {
    const char* ts = "2025-10-14T09:00:00Z";
    // The first totals come before any cwd, and their event is not filled in afterwards; the event
    // after turn_context has /p.
    const LogParseResult result =
        parseCodexLog(lines({tokenCount(ts, totals(1, 0, 1)), turnContext("o3", "/p"),
                             tokenCount(ts, totals(2, 0, 2))}));
    EXPECT_EQ(projectsOf(result), (std::vector<std::optional<std::string>>{std::nullopt, "/p"}));
}

// ---- Both parsers ----------------------------------------------------------------------

std::string withCrlf(const std::string& text) {
    std::string crlf;
    for (const char c : text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    return crlf;
}

// Removes the whole run of line ends, so a CRLF goes entirely and no lone carriage return is left.
std::string withoutFinalNewline(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

TEST(Parsers, LineEndingsAndByteOrderMarkChangeNothing) {
    const struct {
        const char* fixture;
        // A plain function pointer, which lambdas without captures convert to, gives both parsers
        // one signature. The Claude one makes a new key set in each call; with a shared set the
        // second parse would find the keys taken and yield no events.
        LogParseResult (*parse)(std::string_view text);
        std::size_t records;
    } parsers[] = {
        {"claude_streamed_response.jsonl",
         [](std::string_view text) {
             RequestKeySet keys;
             return parseClaudeLog(text, keys);
         },
         2},
        {"codex_running_totals.jsonl", [](std::string_view text) { return parseCodexLog(text); },
         3},
    };
    // The byte order mark stands before the first brace, so a parser that kept it would lose the
    // first line. The joined forms test the rules together.
    const struct {
        const char* what;
        std::string (*rewrite)(const std::string& lf);
    } forms[] = {
        {"CRLF", [](const std::string& lf) { return withCrlf(lf); }},
        {"byte order mark", [](const std::string& lf) { return "\xEF\xBB\xBF" + lf; }},
        {"no final newline", [](const std::string& lf) { return withoutFinalNewline(lf); }},
        {"CRLF without a final one",
         [](const std::string& lf) { return withoutFinalNewline(withCrlf(lf)); }},
        {"byte order mark and CRLF",
         [](const std::string& lf) { return "\xEF\xBB\xBF" + withCrlf(lf); }},
    };
    for (const auto& parser : parsers) {
        const std::string lf = fixture(parser.fixture);
        // A CRLF fixture fails here, as a carriage return would stand between its last brace and
        // the newline; withCrlf would then double the carriage returns.
        ASSERT_TRUE(lf.ends_with("}\n")) << parser.fixture;
        const LogParseResult expected = parser.parse(lf);
        // Pins the count for the unchanged text, or two empty results would pass as equal.
        ASSERT_EQ(expected.events.size(), parser.records) << parser.fixture;
        for (const auto& form : forms) {
            SCOPED_TRACE(std::string(parser.fixture) + ", " + form.what);
            const LogParseResult result = parser.parse(form.rewrite(lf));
            EXPECT_EQ(result.events, expected.events);
            EXPECT_EQ(result.project, expected.project);
        }
    }
}

} // namespace
} // namespace zelk::core
