/*
 * Checks how the messages and parts of a stored OpenCode session, each a JSON text with an id,
 * become usage events. The helpers build the rows and the wanted events, and the tests parse a
 * session and compare the events in order. Finding a message's project is checked on its own at
 * the end.
 */
#include "usage_event_print.hpp"
#include "zelk/core/opencode_parse.hpp"

#include <gtest/gtest.h>

namespace zelk::core {
namespace {

// Leaves the row's own time empty, so the time has to come from the JSON. The role is passed only
// for a row that keeps it in its own column.
OpenCodeMessage row(const char* id, std::string data, std::optional<std::string> role = {}) {
    return {id, std::move(data), std::move(role), std::nullopt};
}

// The counts are JSON members without braces around them; the object is opened and closed here.
OpenCodePart step(const char* id, const char* message, const char* counts) {
    return {id, message,
            std::string(R"({"type":"step-finish","reason":"tool-calls",)") + counts + "}"};
}

// Cache writes come before reads here, the other way round than in the JSON texts below. An empty
// cost means that none was recorded.
UsageEvent expected(const char* timestamp, const char* model, double input, double output,
                    double cacheWrite, double cacheRead, std::optional<double> cost) {
    UsageEvent event;
    event.tool = ToolId::OpenCode;
    event.timestamp = timestamp;
    event.model = model;
    event.inputTokens = input;
    event.outputTokens = output;
    event.cacheWriteTokens = cacheWrite;
    event.cacheReadTokens = cacheRead;
    event.recordedCostUSD = cost;
    return event;
}

TEST(OpenCodeParse, StepsSumOverTheMessagesOwnLastCallAndEachMessageCountsOnce) {
    OpenCodeSession session;
    session.messages = {
        // Two model calls: the message's own counts are the second call's only.
        row("msg_a", R"({"role":"assistant","modelID":"claude-sonnet-4-5","providerID":"anthropic",
            "time":{"created":1765000000000,"completed":1765000009000},"cost":0.012,
            "path":{"cwd":"/w/app/src","root":"/w/app"},
            "tokens":{"input":300,"output":40,"reasoning":10,"cache":{"read":1000,"write":0}}})"),
        // No steps: its own counts stand.
        row("msg_b", R"({"role":"assistant","modelID":"mystery-model","providerID":"x",
            "time":{"created":1765003600500},"cost":0,
            "tokens":{"input":10,"output":20,"reasoning":0,"cache":{"read":0,"write":0}}})"),
        row("msg_u", R"({"role":"user","time":{"created":1765000000000}})"),
        // Aborted: nothing billed is counted.
        row("msg_c", R"({"role":"assistant","modelID":"gpt-5","time":{"created":1765000000000},
            "error":{"name":"MessageAbortedError","data":{}},
            "tokens":{"input":5,"output":5,"reasoning":0,"cache":{"read":0,"write":0}}})"),
        // The newer table: role in its own column, the model as an object.
        row("msg_d", R"({"model":{"id":"gpt-5","providerID":"openai"},
            "time":{"created":1765000000000},"cost":0.5,
            "tokens":{"input":7,"output":3,"reasoning":2,"cache":{"read":4,"write":0}}})",
            "assistant"),
        // A hostile count spoils its message alone.
        row("msg_e", R"({"role":"assistant","modelID":"gpt-5","time":{"created":1765000000000},
            "tokens":{"input":-4,"output":1,"reasoning":0,"cache":{"read":0,"write":0}}})"),
        row("msg_f", "not json"),
        // The same message again, from the older files: passed over.
        row("msg_b",
            R"({"role":"assistant","modelID":"mystery-model","time":{"created":1765003600500},
            "tokens":{"input":99,"output":99,"reasoning":0,"cache":{"read":0,"write":0}}})"),
    };
    // Both steps belong to msg_a and are added up. prt_t only mentions step-finish in its text and
    // is of another type, so it is no step. Were the second prt_2 added as well, the input would
    // be 800 instead of 500.
    session.parts = {
        step(
            "prt_1", "msg_a",
            R"("cost":0.005,"tokens":{"input":200,"output":30,"reasoning":5,"cache":{"read":500,"write":100}})"),
        {"prt_t", "msg_a", R"({"type":"text","text":"step-finish"})"},
        step(
            "prt_2", "msg_a",
            R"("cost":0.007,"tokens":{"input":300,"output":40,"reasoning":10,"cache":{"read":1000,"write":0}})"),
        // The same part read from the older files.
        step(
            "prt_2", "msg_a",
            R"("cost":0.007,"tokens":{"input":300,"output":40,"reasoning":10,"cache":{"read":1000,"write":0}})"),
    };
    const std::vector<UsageEvent> events = parseOpenCodeSession(session, ToolId::OpenCode);
    // Events come in the order of their messages, and the user's message, the aborted one, the one
    // with a negative count and the broken one give none. For msg_d the output is 3 + 2 reasoning
    // = 5. The cost of msg_a is written as a sum, since two doubles added need not equal the
    // literal 0.012.
    const std::vector<UsageEvent> want = {
        // input 200 + 300; output 30 + 5 + 40 + 10; reads 500 + 1000; writes 100; cost 0.012
        expected("2025-12-06T05:46:40.000Z", "claude-sonnet-4-5", 500, 85, 100, 1500,
                 0.005 + 0.007),
        // a recorded 0 is no recorded cost
        expected("2025-12-06T06:46:40.500Z", "mystery-model", 10, 20, 0, 0, std::nullopt),
        expected("2025-12-06T05:46:40.000Z", "gpt-5", 7, 5, 0, 4, 0.5),
    };
    EXPECT_EQ(events, want);
}

TEST(OpenCodeParse, RecordsTheToolAskedForAndTheRowTimeWhenTheMessageHasNone) {
    OpenCodeSession session;
    // Only the first message gives an event: its JSON has no time, so the row's 1765000000000
    // milliseconds date it. The counts and the cost it leaves out become zeros and no recorded
    // cost.
    session.messages = {
        {"msg_a", R"({"role":"assistant","modelID":"m","tokens":{"input":1,"output":2}})",
         std::nullopt, 1765000000000.0},
        {"msg_b", R"({"role":"assistant","modelID":"m","tokens":{"input":1,"output":2}})",
         std::nullopt, std::nullopt}, // no time anywhere: no date to count it on
        {"msg_c", R"({"role":"assistant","modelID":"m","time":{"created":1765000000000}})",
         std::nullopt, std::nullopt}, // not answered yet
    };
    const auto events = parseOpenCodeSession(session, ToolId::Kilo);
    // Stops here if the count is off, as events[0] would not exist in an empty list.
    ASSERT_EQ(events.size(), 1u);
    UsageEvent want = expected("2025-12-06T05:46:40.000Z", "m", 1, 2, 0, 0, std::nullopt);
    want.tool = ToolId::Kilo;
    EXPECT_EQ(events[0], want);
}

TEST(OpenCodeParse, ProjectOfAMessage) {
    // The root wins over the folder the message was written in, so work in /w/app/src counts for
    // /w/app.
    EXPECT_EQ(openCodeMessageProject(R"({"path":{"cwd":"/w/app/src","root":"/w/app"}})"), "/w/app");
    // A folder outside any repository has "/" as its root.
    EXPECT_EQ(openCodeMessageProject(R"({"path":{"cwd":"/w/loose","root":"/"}})"), "/w/loose");
    // A message without a path, or JSON that is not an object, has no project and raises no error.
    EXPECT_EQ(openCodeMessageProject(R"({"role":"user"})"), std::nullopt);
    EXPECT_EQ(openCodeMessageProject("[1]"), std::nullopt);
}

} // namespace
} // namespace zelk::core
