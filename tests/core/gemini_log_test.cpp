/*
 * Feeds chat logs of Gemini CLI and Qwen Code to parseGeminiLog and compares the usage events that
 * come out, then tests the helpers that read a log's form, project folder and project root. The
 * RequestKeySet carries state from one call to the next: a reply whose key it holds yields no
 * second event, so the order of calls that share a set matters. Expected counts are normalised:
 * cached tokens are taken out of input, and thoughts are added to output.
 */
#include "zelk/core/gemini_log.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

// Filled by position, with three doubles side by side, so a swapped pair still compiles. The input
// is what remains once the cached tokens are taken out.
struct Expected {
    std::string model;
    double input, output, cacheRead;
    std::string timestamp;
};

// The size check returns from this helper alone, which keeps the loop from indexing past a short
// result while the calling test goes on. Each event's project must equal that of the whole parse,
// so the helper suits only logs whose events share one project.
void expectEvents(const LogParseResult& parsed, const std::vector<Expected>& expected) {
    ASSERT_EQ(parsed.events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const UsageEvent& event = parsed.events[i];
        EXPECT_EQ(event.tool, ToolId::Gemini);
        EXPECT_EQ(event.model, expected[i].model);
        EXPECT_EQ(event.inputTokens, expected[i].input);
        EXPECT_EQ(event.outputTokens, expected[i].output);
        EXPECT_EQ(event.cacheReadTokens, expected[i].cacheRead);
        EXPECT_EQ(event.cacheWriteTokens, 0);
        EXPECT_EQ(event.timestamp, expected[i].timestamp);
        EXPECT_EQ(event.project, parsed.project);
    }
}

// A session as Gemini CLI appends it: the reply re-appended at every update (first without
// counts), a "$set", a reply the user then rewound past, and a reply after the rewind.
constexpr std::string_view kSession =
    R"({"sessionId":"s-1","projectHash":"9f2c","startTime":"2026-12-14T09:00:00.000Z","kind":"main"}
{"id":"u1","timestamp":"2026-12-14T09:00:01.000Z","type":"user","content":[{"text":"hi"}]}
{"id":"g1","timestamp":"2026-12-14T09:00:02.000Z","type":"gemini","content":"","thoughts":[],"tokens":null,"model":"gemini-2.5-pro"}
{"id":"g1","timestamp":"2026-12-14T09:00:02.000Z","type":"gemini","content":"Hel","tokens":{"input":12000,"output":100,"cached":8000,"thoughts":150,"tool":40,"total":12290},"model":"gemini-2.5-pro"}
{"id":"g1","timestamp":"2026-12-14T09:00:02.000Z","type":"gemini","content":"Hello","toolCalls":[{"id":"c1","name":"ls","args":{},"status":"success","timestamp":"2026-12-14T09:00:02.500Z"}],"tokens":{"input":12000,"output":300,"cached":8000,"thoughts":150,"tool":40,"total":12490},"model":"gemini-2.5-pro"}
{"$set":{"lastUpdated":"2026-12-14T09:00:03.000Z"}}
{"id":"u2","timestamp":"2026-12-14T09:04:59.000Z","type":"user","content":[{"text":"and?"}]}
{"id":"g2","timestamp":"2026-12-14T09:05:00.000Z","type":"gemini","content":"x","tokens":{"input":20000,"output":50,"cached":0,"thoughts":0,"total":20050},"model":"gemini-2.5-flash"}
{"$rewindTo":"u2"}
{"id":"u3","timestamp":"2026-12-14T09:06:00.000Z","type":"user","content":[{"text":"instead"}]}
{"id":"g3","timestamp":"2026-12-14T09:06:01.000Z","type":"gemini","content":"y","tokens":{"input":21000,"output":80,"cached":19000,"thoughts":20,"tool":0,"total":21100},"model":"gemini-2.5-flash"}
)";

// Reply g1 stands in three lines: without counts, with output 100 and with output 300. The last
// copy decides, and the event keeps its place ahead of g2. The rewind takes g2 out of the
// conversation, yet its event is still expected. For g3, 21000 - 19000 cached = 2000 input, and 80
// + 20 thoughts = 100 output.
TEST(GeminiLog, LastCopyOfEachReplyCountsAndRewoundRepliesStay) {
    RequestKeySet keys;
    std::vector<RequestKey> added;
    const auto parsed = parseGeminiLog(kSession, GeminiLogForm::Lines, keys, &added);
    // g1: input 12000 - 8000 cached + 40 tool = 4040; output 300 + 150 thoughts = 450.
    expectEvents(parsed, {{"gemini-2.5-pro", 4040, 450, 8000, "2026-12-14T09:00:02.000Z"},
                          {"gemini-2.5-flash", 20000, 50, 0, "2026-12-14T09:05:00.000Z"},
                          {"gemini-2.5-flash", 2000, 100, 19000, "2026-12-14T09:06:01.000Z"}});
    // A key joins the session id and the reply's id, so equal reply ids in two sessions stay
    // apart. The three lines of g1 give one key.
    EXPECT_EQ(added, (std::vector{RequestKey::of("s-1:g1"), RequestKey::of("s-1:g2"),
                                  RequestKey::of("s-1:g3")}));
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_FALSE(parsed.project); // Gemini's records name no folder
}

// One session may lie on disk in both forms with replies in common. A key set shared by the two
// parses must count those replies once, whichever form is read first.
TEST(GeminiLog, ASessionKeptAsDocumentAndAsLinesCountsEachReplyOnce) {
    // The old single-object form, pretty-printed, and the lines that resuming it wrote.
    constexpr std::string_view document = R"({
  "sessionId": "s-2",
  "projectHash": "9f2c",
  "startTime": "2026-12-10T08:00:00.000Z",
  "lastUpdated": "2026-12-10T08:10:00.000Z",
  "messages": [
    {"id": "u1", "timestamp": "2026-12-10T08:00:01.000Z", "type": "user", "content": "hi"},
    {"id": "g1", "timestamp": "2026-12-10T08:00:02.000Z", "type": "gemini", "content": "a",
     "tokens": {"input": 1000, "output": 10, "cached": 0, "thoughts": 5, "tool": 0, "total": 1015},
     "model": "gemini-2.5-pro"},
    {"id": "g2", "timestamp": "2026-12-10T08:01:00.000Z", "type": "gemini", "content": "b",
     "tokens": {"input": 3000, "output": 20, "cached": 1000, "total": 3020},
     "model": "gemini-2.5-pro"}
  ]
})";
    constexpr std::string_view lines =
        R"({"sessionId":"s-2","projectHash":"9f2c","startTime":"2026-12-10T08:00:00.000Z"}
{"id":"g1","timestamp":"2026-12-10T08:00:02.000Z","type":"gemini","content":"a","tokens":{"input":1000,"output":10,"cached":0,"thoughts":5,"tool":0,"total":1015},"model":"gemini-2.5-pro"}
{"id":"g2","timestamp":"2026-12-10T08:01:00.000Z","type":"gemini","content":"b","tokens":{"input":3000,"output":20,"cached":1000,"total":3020},"model":"gemini-2.5-pro"}
{"id":"g3","timestamp":"2026-12-16T07:00:00.000Z","type":"gemini","content":"c","tokens":{"input":500,"output":5,"cached":0,"total":505},"model":"gemini-2.5-flash"}
)";
    // Output is 10 + 5 thoughts = 15.
    const Expected g1{"gemini-2.5-pro", 1000, 15, 0, "2026-12-10T08:00:02.000Z"};
    // This reply has neither "thoughts" nor "tool", and both count as 0: input 3000 - 1000 cached
    // = 2000, output 20.
    const Expected g2{"gemini-2.5-pro", 2000, 20, 1000, "2026-12-10T08:01:00.000Z"};
    const Expected g3{"gemini-2.5-flash", 500, 5, 0, "2026-12-16T07:00:00.000Z"};
    {
        RequestKeySet keys;
        expectEvents(parseGeminiLog(document, GeminiLogForm::Document, keys), {g1, g2});
        expectEvents(parseGeminiLog(lines, GeminiLogForm::Lines, keys), {g3});
    }
    {
        // A new set starts the count over for the reverse order. The lines hold the full session,
        // so the document read after them adds nothing.
        RequestKeySet keys;
        expectEvents(parseGeminiLog(lines, GeminiLogForm::Lines, keys), {g1, g2, g3});
        expectEvents(parseGeminiLog(document, GeminiLogForm::Document, keys), {});
    }
    // Read in the wrong form, neither yields anything.
    RequestKeySet keys;
    // The key set is new, so an empty result here comes from the form and not from replies counted
    // before.
    EXPECT_TRUE(parseGeminiLog(document, GeminiLogForm::Lines, keys).events.empty());
    EXPECT_TRUE(parseGeminiLog(lines, GeminiLogForm::Document, keys).events.empty());
    EXPECT_EQ(geminiLogForm("/h/.gemini/tmp/p/chats/session-1.json"), GeminiLogForm::Document);
    EXPECT_EQ(geminiLogForm("/h/.gemini/tmp/p/chats/session-1.jsonl"), GeminiLogForm::Lines);
}

// Qwen Code's line records use other member names and the type "assistant", yet no argument tells
// the parser so: it has to recognise them by content. The events still carry ToolId::Gemini, which
// expectEvents checks.
TEST(GeminiLog, QwenCodeInBothForms) {
    // Newer releases: append-only records with the API's own names, the project in "cwd".
    // The telemetry record repeats the reply's counts and must not count again.
    constexpr std::string_view records =
        R"({"uuid":"q1","parentUuid":null,"sessionId":"qs","timestamp":"2026-12-15T10:00:00.000Z","type":"user","cwd":"/home/u/app","version":"0.5.0","message":{"role":"user","parts":[{"text":"hi"}]}}
{"uuid":"q2","parentUuid":"q1","sessionId":"qs","timestamp":"2026-12-15T10:00:05.000Z","type":"assistant","cwd":"/home/u/app","version":"0.5.0","model":"qwen3-coder-plus","message":{"role":"model","parts":[{"text":"ok"}]},"usageMetadata":{"promptTokenCount":5000,"candidatesTokenCount":200,"thoughtsTokenCount":50,"cachedContentTokenCount":1000,"totalTokenCount":5250}}
{"uuid":"q3","parentUuid":"q2","sessionId":"qs","timestamp":"2026-12-15T10:00:05.100Z","type":"system","subtype":"ui_telemetry","cwd":"/home/u/app","systemPayload":{"uiEvent":{"event.name":"qwen-code.api_response","input_token_count":5000,"output_token_count":200}}}
{"uuid":"q4","parentUuid":"q3","sessionId":"qs","timestamp":"2026-12-15T10:01:00.000Z","type":"assistant","cwd":"/home/u/app","model":"qwen3-coder-plus","usageMetadata":{"promptTokenCount":6000,"candidatesTokenCount":10,"totalTokenCount":6010}}
)";
    RequestKeySet keys;
    std::vector<RequestKey> added;
    const auto parsed = parseGeminiLog(records, GeminiLogForm::Lines, keys, &added);
    EXPECT_EQ(parsed.project, "/home/u/app");
    // For q2, input is 5000 - 1000 cached = 4000 and output 200 + 50 thoughts = 250. q4 gives
    // neither cached nor thoughts, so 6000 and 10 stand as written.
    expectEvents(parsed, {{"qwen3-coder-plus", 4000, 250, 1000, "2026-12-15T10:00:05.000Z"},
                          {"qwen3-coder-plus", 6000, 10, 0, "2026-12-15T10:01:00.000Z"}});
    // These records are keyed by their uuid alone, without the session id. The user record and the
    // telemetry record add no key.
    EXPECT_EQ(added, (std::vector{RequestKey::of("q2"), RequestKey::of("q4")}));

    // Older releases: Gemini's document, replies of type "qwen".
    constexpr std::string_view document =
        R"({"sessionId":"qs-old","projectHash":"77","messages":[{"id":"m1","timestamp":"2026-11-02T12:00:00.000Z","type":"qwen","content":"x","tokens":{"input":900,"output":30,"cached":300,"thoughts":0,"total":930},"model":"qwen3-coder-plus"}]})";
    expectEvents(parseGeminiLog(document, GeminiLogForm::Document, keys),
                 {{"qwen3-coder-plus", 600, 30, 300, "2026-11-02T12:00:00.000Z"}});
}

TEST(GeminiLog, MalformedAndHostileRepliesArePassedOver) {
    const std::string head = R"({"sessionId":"s-3"})"
                             "\n";
    // Pastes tokens in as raw text, so a case can write numbers and broken objects exactly as a
    // log would hold them.
    const auto reply = [](std::string_view id, std::string_view tokens) {
        return std::string(R"({"id":")") + std::string(id) +
               R"(","timestamp":"2026-12-14T10:00:00.000Z","type":"gemini","model":"gemini-2.5-pro","tokens":)" +
               std::string(tokens) + "}\n";
    };
    // The limit case, 9007199254740994, is 2^53 + 2, the next whole number after 2^53 that a
    // double can hold. Cached 11 of input 10 would leave an input of -1.
    const std::pair<const char*, std::string> cases[] = {
        {"negative input", reply("a", R"({"input":-5,"output":1})")},
        {"fractional output", reply("a", R"({"input":5,"output":1.5})")},
        {"beyond 2^53", reply("a", R"({"input":9007199254740994,"output":1})")},
        {"cached beyond input", reply("a", R"({"input":10,"cached":11,"output":1})")},
        {"negative thoughts", reply("a", R"({"input":10,"thoughts":-1})")},
        {"no id", R"({"timestamp":"2026-12-14T10:00:00.000Z","type":"gemini","tokens":{"input":1}})"
                  "\n"},
        {"no timestamp", R"({"id":"a","type":"gemini","tokens":{"input":1}})"
                         "\n"},
        {"a user message",
         R"({"id":"a","timestamp":"2026-12-14T10:00:00.000Z","type":"user","tokens":{"input":1}})"
         "\n"},
        {"cut short",
         R"({"id":"a","timestamp":"2026-12-14T10:00:00.000Z","type":"gemini","tokens":{"inp)"
         "\n"},
    };
    for (const auto& [what, line] : cases) {
        SCOPED_TRACE(what);
        RequestKeySet keys;
        // The sound reply b comes after the bad line: its event, 7 in and 2 out, shows that the
        // parse went on. Its key is the same in each case, hence the new set above.
        const std::string text = head + line + reply("b", R"({"input":7,"output":2})");
        const auto parsed = parseGeminiLog(text, GeminiLogForm::Lines, keys);
        expectEvents(parsed, {{"gemini-2.5-pro", 7, 2, 0, "2026-12-14T10:00:00.000Z"}});
    }
    // A later hostile copy leaves the last sound copy in place; a model-less reply is unknown.
    RequestKeySet keys;
    // Both copies of a share one key, so the second would normally replace the first; with input
    // -7 it is dropped and 7 stays. Reply c names no output and no cached count, and both come out
    // as 0.
    const std::string text =
        head + reply("a", R"({"input":7,"output":2})") + reply("a", R"({"input":-7,"output":2})") +
        R"({"id":"c","timestamp":"2026-12-14T10:00:00.000Z","type":"gemini","tokens":{"input":1}})"
        "\n";
    expectEvents(parseGeminiLog(text, GeminiLogForm::Lines, keys),
                 {{"gemini-2.5-pro", 7, 2, 0, "2026-12-14T10:00:00.000Z"},
                  {"unknown", 1, 0, 0, "2026-12-14T10:00:00.000Z"}});
}

// geminiProjectFolder finds the folder that holds "chats", whether the log lies directly in
// "chats" or one folder deeper, and the slug is that folder's last component.
TEST(GeminiLog, ProjectFolderAndProjectRootText) {
    const std::tuple<const char*, const char*, const char*> folders[] = {
        {"/h/.gemini/tmp/app/chats/session-1.jsonl", "/h/.gemini/tmp/app", "app"},
        {"/h/.gemini/tmp/app/chats/parent-id/sub.jsonl", "/h/.gemini/tmp/app", "app"},
        {"/h/.qwen/projects/-home-u-app/chats/qs.jsonl", "/h/.qwen/projects/-home-u-app",
         "-home-u-app"},
    };
    for (const auto& [path, folder, slug] : folders) {
        const auto found = geminiProjectFolder(path);
        ASSERT_TRUE(found) << path;
        EXPECT_EQ(found->folder, folder);
        EXPECT_EQ(found->slug, slug);
    }
    // There is no result without a "chats" folder on the path, nor when nothing stands before it.
    EXPECT_FALSE(geminiProjectFolder("/h/.gemini/tmp/app/session-1.jsonl"));
    EXPECT_FALSE(geminiProjectFolder("/chats/a.jsonl"));

    // Only the first line counts, with blanks and the carriage return trimmed off its ends; the
    // blank inside "my app" stays. The result must be an absolute path. An empty first line gives
    // none, even when a path follows on the second.
    const std::pair<const char*, std::optional<std::string>> texts[] = {
        {"/home/u/app\n", "/home/u/app"},
        {"  /home/u/my app \r\nsecond line", "/home/u/my app"},
        {"/home/u/app", "/home/u/app"},
        {"relative/app\n", std::nullopt},
        {"", std::nullopt},
        {"\n/home/u/app", std::nullopt},
    };
    for (const auto& [text, project] : texts) {
        EXPECT_EQ(projectRootText(text), project) << text;
    }
}

} // namespace
} // namespace zelk::core
