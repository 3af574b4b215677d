/*
 * Feeds small Cline logs to three parsers and compares what comes out. Task messages and session
 * messages both become usage events, while the task history gives a model and a folder for each
 * task id. The task messages are parsed with such a model and folder passed in, which fill what
 * the messages leave out. Input that cannot be read yields an empty result, not an exception.
 */
#include "usage_event_print.hpp"
#include "zelk/core/cline_parse.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

// The counts are four doubles in a row, cache write before cache read, and a swap would still
// compile. Fields not set here keep the defaults of UsageEvent.
UsageEvent expected(const char* timestamp, const char* model, double input, double output,
                    double cacheWrite, double cacheRead, std::optional<double> cost,
                    std::optional<std::string> project) {
    UsageEvent event;
    event.tool = ToolId::Cline;
    event.timestamp = timestamp;
    event.model = model;
    event.project = std::move(project);
    event.inputTokens = input;
    event.outputTokens = output;
    event.cacheWriteTokens = cacheWrite;
    event.cacheReadTokens = cacheRead;
    event.recordedCostUSD = cost;
    return event;
}

// A task as the extension writes it, pretty-printed: a request answered, one waiting, one with
// its model named, deleted requests, two hostile ones.
constexpr const char* kTask = R"([
  {"ts": 1765000000000, "type": "say", "say": "text", "text": "fix the build"},
  {"ts": 1765000001000, "type": "say", "say": "api_req_started",
   "text": "{\"request\":\"...\",\"tokensIn\":12,\"tokensOut\":345,\"cacheWrites\":5000,\"cacheReads\":0,\"cost\":0.02399}"},
  {"ts": 1765000002000, "type": "say", "say": "api_req_started",
   "text": "{\"request\":\"...\"}"},
  {"ts": 1765000003000, "type": "say", "say": "api_req_started",
   "modelInfo": {"providerId": "openrouter", "modelId": "anthropic/claude-sonnet-4", "mode": "act"},
   "text": "{\"tokensIn\":0,\"tokensOut\":50,\"cacheWrites\":0,\"cacheReads\":8000}"},
  {"ts": 1765000004000, "type": "say", "say": "deleted_api_reqs",
   "text": "{\"tokensIn\":100,\"tokensOut\":200,\"cacheWrites\":300,\"cacheReads\":400,\"cost\":0.75}"},
  {"ts": 1765000005000, "type": "say", "say": "api_req_started",
   "text": "{\"tokensIn\":1e400,\"tokensOut\":1}"},
  {"ts": 1765000006000, "type": "say", "say": "api_req_started",
   "text": "{\"tokensIn\":-3,\"tokensOut\":1}"}
])";

// Of the seven messages three become events. The plain text and the waiting request carry no
// counts, a count of 1e400 is beyond a double, and -3 is below zero. The counts sit in a JSON text
// inside the JSON, so the 1e400 spoils that one request and not the whole task.
TEST(ClineParse, RequestsWithUsageCountedDeletedOnesToo) {
    // The second argument holds the fallback model and the project folder. A message's own model
    // replaces the fallback for later messages too, which is why the deleted requests count under
    // anthropic/claude-sonnet-4.
    const LogParseResult result =
        parseClineUiMessages(kTask, {"claude-sonnet-4-5-20250929", "/w/app"});
    EXPECT_EQ(result.project, "/w/app");
    const std::vector<UsageEvent> want = {
        // the history names the model
        expected("2025-12-06T05:46:41.000Z", "claude-sonnet-4-5-20250929", 12, 345, 5000, 0,
                 0.02399, "/w/app"),
        // the message's own model; all input counted as cache reads, as the provider said
        expected("2025-12-06T05:46:43.000Z", "anthropic/claude-sonnet-4", 0, 50, 0, 8000,
                 std::nullopt, "/w/app"),
        // deleted requests were billed; the model of the task so far
        expected("2025-12-06T05:46:44.000Z", "anthropic/claude-sonnet-4", 100, 200, 300, 400, 0.75,
                 "/w/app"),
    };
    EXPECT_EQ(result.events, want);
}

TEST(ClineParse, WithoutAnyModelTheRequestIsUnknownAndKeepsItsRecordedCost) {
    const LogParseResult result = parseClineUiMessages(kTask, {});
    ASSERT_EQ(result.events.size(), 3u);
    EXPECT_EQ(result.events[0], expected("2025-12-06T05:46:41.000Z", "unknown", 12, 345, 5000, 0,
                                         0.02399, std::nullopt));
    // An empty text, an object in place of the array, an array cut short, and a lone message
    // outside an array.
    for (const char* broken : {"", "{}", "[1,2", "{\"say\":\"api_req_started\"}"}) {
        EXPECT_TRUE(parseClineUiMessages(broken, {}).events.empty()) << broken;
    }
}

TEST(ClineParse, ARequestUpdatedInPlaceCountsItsLastFigures) {
    // The file is rewritten whole: first while the answer streams, then with its final figures.
    const char* streaming = R"([{"ts":1765000001000,"say":"api_req_started",
        "text":"{\"tokensIn\":12,\"tokensOut\":10,\"cacheWrites\":5000,\"cacheReads\":0}"}])";
    // Two copies with one ts: the figures of the second, 346 out and 0.024, replace those of the
    // first and are not added to them.
    const char* done = R"([{"ts":1765000001000,"say":"api_req_started",
        "text":"{\"tokensIn\":12,\"tokensOut\":345,\"cacheWrites\":5000,\"cacheReads\":0,\"cost\":0.02399}"},
      {"ts":1765000001000,"say":"api_req_started",
        "text":"{\"tokensIn\":12,\"tokensOut\":346,\"cacheWrites\":5000,\"cacheReads\":0,\"cost\":0.024}"}])";
    // The extra brackets round std::vector keep the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ(parseClineUiMessages(streaming, {"m", {}}).events,
              (std::vector{expected("2025-12-06T05:46:41.000Z", "m", 12, 10, 5000, 0, std::nullopt,
                                    std::nullopt)}));
    // One request per ts, however often it appears: its last copy.
    EXPECT_EQ(parseClineUiMessages(done, {"m", {}}).events,
              (std::vector{expected("2025-12-06T05:46:41.000Z", "m", 12, 346, 5000, 0, 0.024,
                                    std::nullopt)}));
}

TEST(ClineParse, TaskHistoryNamesModelAndFolder) {
    // Entries are keyed by id, so the one without an id and the bare 7 are dropped and two of four
    // remain. A missing modelId stays nullopt and does not become an empty text.
    const auto tasks = parseClineTaskHistory(R"([
        {"id":"1765000000000","ts":1,"task":"a","modelId":"gpt-5","cwdOnTaskInitialization":"/w/a"},
        {"id":"1765000000001","ts":2,"task":"b"},
        {"ts":3}, 7])");
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks.at("1765000000000").modelId, "gpt-5");
    EXPECT_EQ(tasks.at("1765000000000").cwd, "/w/a");
    EXPECT_EQ(tasks.at("1765000000001").modelId, std::nullopt);
    EXPECT_TRUE(parseClineTaskHistory("{}").empty());
}

// m2 appears twice and its last metrics win. m3 names no model and becomes unknown; it does not
// take over m2's, unlike the deleted requests in kTask. m4 has 1.5 input tokens and no cache
// counts, and gives no event.
TEST(ClineParse, SessionMessagesCountTheirMetricsOncePerId) {
    const LogParseResult result = parseClineSessionMessages(R"({"version":1,"cwd":"/w/cli",
      "messages":[
        {"id":"m1","role":"user","ts":1765000000000,"content":"hi"},
        {"id":"m2","role":"assistant","ts":1765000001000,
         "modelInfo":{"id":"claude-sonnet-4-5","provider":"anthropic"},
         "metrics":{"inputTokens":40,"outputTokens":60,"cacheReadTokens":900,"cacheWriteTokens":80,"cost":0.01}},
        {"id":"m2","role":"assistant","ts":1765000001000,
         "modelInfo":{"id":"claude-sonnet-4-5","provider":"anthropic"},
         "metrics":{"inputTokens":41,"outputTokens":61,"cacheReadTokens":900,"cacheWriteTokens":80,"cost":0.02}},
        {"id":"m3","role":"assistant","ts":1765000002000,
         "metrics":{"inputTokens":1,"outputTokens":2,"cacheReadTokens":0,"cacheWriteTokens":0}},
        {"id":"m4","role":"assistant","ts":1765000003000,
         "metrics":{"inputTokens":1.5,"outputTokens":2}}
      ]})");
    EXPECT_EQ(result.project, "/w/cli");
    const std::vector<UsageEvent> want = {
        expected("2025-12-06T05:46:41.000Z", "claude-sonnet-4-5", 41, 61, 80, 900, 0.02, "/w/cli"),
        expected("2025-12-06T05:46:42.000Z", "unknown", 1, 2, 0, 0, std::nullopt, "/w/cli"),
    };
    EXPECT_EQ(result.events, want);
}

} // namespace
} // namespace zelk::core
