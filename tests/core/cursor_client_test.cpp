/*
 * Checks fetchCursorUsage against FakeService, which stands in for the web service and answers
 * from memory. A fetch first asks for the teams, then reads the pages of usage events and then
 * asks for the usage summary. The fake keeps every request, so the tests can compare what was sent
 * as well as the status, the totals by day and model and the billing that come back. The run
 * helper supplies a fixed clock and records the pauses between requests instead of waiting. Tests
 * whose expected result names a day set the time zone first, because events are booked on local
 * days.
 */
#include "scoped_tz.hpp"
#include "zelk/core/cursor_client.hpp"
#include "zelk/core/json.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelk::core {
namespace {

// All windows end here. With 95 days they start at 1,765,700,000,000 - 95 * 86,400,000 =
// 1,757,492,000,000, the startDate in the expected request bodies.
constexpr double kNow = 1'765'700'000'000; // 2025-12-14T08:13:20Z
constexpr const char* kOrigin = "https://cursor.example";

// Answers the teams and summary requests as set, and each events page with what `answer`
// returns for its page number.
class FakeService {
public:
    using Answer = std::function<Result<HttpResponse>(int page)>;

    explicit FakeService(Answer answer) : answer_(std::move(answer)) {}

    // Requests are told apart by the end of their URL, and anything that is neither teams nor
    // summary counts as an events page. The request is stored before it is answered, so requests
    // that fail are seen too.
    Result<HttpResponse> operator()(const HttpRequest& request) {
        all.push_back(request);
        if (request.url.ends_with("/api/dashboard/teams")) {
            return teams;
        }
        if (request.url.ends_with("/api/usage-summary")) {
            return summary;
        }
        requests.push_back(request);
        // With exceptions turned off, a body that is no JSON gives a discarded value, which is no
        // object. Such a body, like one without a numeric page, asks `answer_` for page 0.
        auto body = Json::parse(request.body, nullptr, false);
        int page = body.is_object() && body["page"].is_number() ? body["page"].get<int>() : 0;
        return answer_(page);
    }

    // Leaves out the teams and summary requests, so requests[0] is always the first page, whereas
    // all[0] is the teams request.
    std::vector<HttpRequest> requests; // the events pages
    std::vector<HttpRequest> all;
    std::vector<std::chrono::milliseconds> pauses;
    // The defaults describe a personal account without a summary, which lets a test that is only
    // about the events leave both alone.
    Result<HttpResponse> teams = HttpResponse{200, "{}"};
    Result<HttpResponse> summary = HttpResponse{404, "{\"error\":\"not found\"}"};

private:
    Answer answer_;
};

// Takes the timestamp as Json so that tests can pass numbers, texts, null or other types. Each
// event carries one input token, so a sum of input tokens is also the number of events counted.
Json eventAt(Json timestamp, double totalCents = 0) {
    return Json{{"timestamp", std::move(timestamp)},
                {"model", "m"},
                {"tokenUsage", {{"inputTokens", 1}, {"totalCents", totalCents}}}};
}

Json fullPage(std::size_t count) {
    // Starting from an explicit array makes a page of 0 events an empty list. A default Json would
    // be null, which the client does not accept as a list of events.
    Json events = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        events.push_back(eventAt(kNow - 1000));
    }
    return events;
}

Result<HttpResponse> ok(const Json& body) {
    return HttpResponse{200, body.dump()};
}

// Pauses go into service.pauses and nothing sleeps, so a test that reads 40 pages still runs at
// once.
CursorFetchResult run(FakeService& service, std::string_view cookie = "tok", int sinceDays = 95) {
    return fetchCursorUsage(
        cookie, [&](const HttpRequest& r) { return service(r); }, [] { return kNow; }, sinceDays,
        kOrigin, [&](std::chrono::milliseconds gap) { service.pauses.push_back(gap); });
}

TEST(CursorClientTest, RequestCarriesTheExactHeadersAndCompactBody) {
    // The count of 301 is one more than the first page holds, which forces the second request that
    // the checks below look at.
    FakeService service([](int page) {
        return ok({{"usageEventsDisplay", fullPage(page == 1 ? 300 : 0)},
                   {"totalUsageEventsCount", 301}});
    });
    auto result = run(service, "abc");
    EXPECT_EQ(result.status, CursorStatus::Ok);
    ASSERT_EQ(service.requests.size(), 2u);
    const auto& second = service.requests[1];
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.url, "https://cursor.example/api/dashboard/get-filtered-usage-events");
    const std::map<std::string, std::string> headers = {
        {"Content-Type", "application/json"},
        {"Cookie", "WorkosCursorSessionToken=abc"},
        {"Origin", "https://cursor.example"},
        {"Referer", "https://cursor.example/dashboard"},
    };
    EXPECT_EQ(second.headers, headers);
    // Compared as text, so the order of the members, the missing blanks and the types all matter:
    // the dates are texts in milliseconds, while the team id, page and page size are numbers.
    EXPECT_EQ(second.body, "{\"teamId\":0,\"startDate\":\"1757492000000\",\"endDate\":"
                           "\"1765700000000\",\"page\":2,\"pageSize\":300}");
    EXPECT_EQ(service.requests[0].body, "{\"teamId\":0,\"startDate\":\"1757492000000\","
                                        "\"endDate\":\"1765700000000\",\"page\":1,"
                                        "\"pageSize\":300}");
}

TEST(CursorClientTest, WindowLengthFollowsSinceDays) {
    FakeService service([](int) { return ok(Json::object()); });
    run(service, "tok", 1);
    ASSERT_EQ(service.requests.size(), 1u);
    // One day back is 1,765,700,000,000 - 86,400,000 = 1,765,613,600,000.
    EXPECT_NE(service.requests[0].body.find("\"startDate\":\"1765613600000\""), std::string::npos);
}

TEST(CursorClientTest, ProductionOriginIsTheDefault) {
    FakeService service([](int) { return ok(Json::object()); });
    // Passes kCursorOrigin in place of the test origin. It has to show up both in the URL and in
    // the Origin header.
    fetchCursorUsage(
        "tok", [&](const HttpRequest& r) { return service(r); }, [] { return kNow; }, 95,
        kCursorOrigin, [](std::chrono::milliseconds) {});
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].url,
              std::string(kCursorOrigin) + "/api/dashboard/get-filtered-usage-events");
    EXPECT_EQ(service.requests[0].headers.at("Origin"), kCursorOrigin);
}

// Paging ends at a page with fewer than 300 events, once the full pages read reach the count, or
// after 40 pages. For a count of 650, two pages give 600, which is too few, and the third gives
// 900, so there are 3 requests. A missing count ends after the first page, but one that cannot be
// read as a number never ends the paging before page 40.
TEST(CursorClientTest, StopRule) {
    struct Case {
        const char* name;
        std::vector<std::size_t> pageSizes; // events per page; pages beyond hold none
        Json total;                         // null: member absent
        std::size_t expectedRequests;
    };
    const Json absent = nullptr;
    // The long cases offer 45 full pages, so stopping at 40 can only come from the cap and not
    // from running out of events. Each case needs at least as many pageSizes as expectedRequests,
    // because the sum of expected events below indexes that far.
    const std::vector<Case> cases = {
        {"full page, count 300", {300}, 300, 1},
        {"full page, count 301", {300, 300}, 301, 2},
        {"full page, no count", {300, 300}, absent, 1},
        {"count as text 650", {300, 300, 300, 300}, "650", 3},
        {"count as text with blanks", {300, 300, 300}, " 600 ", 2},
        {"short first page, big count", {299, 300}, 5000, 1},
        {"short second page", {300, 10, 300}, 5000, 2},
        {"count that is no number never stops", std::vector<std::size_t>(45, 300), "many", 40},
        {"count as object never stops", std::vector<std::size_t>(45, 300), Json::object(), 40},
        {"huge count stops at page 40", std::vector<std::size_t>(45, 300), 1e9, 40},
        // Texts read as JavaScript's Number() reads them.
        {"count as text 6.5e2", {300, 300, 300, 300}, "6.5e2", 3},
        {"count as text 0.0601E4", {300, 300, 300}, "0.0601E4", 3},
        {"count as text +600.", {300, 300, 300}, "+600.", 2},
        {"count that underflows to 0 stops", {300, 300}, "1e-400", 1},
        {"count that overflows never stops", std::vector<std::size_t>(45, 300), "1e400", 40},
        // 10^400 / 10: an overflow, although the exponent is negative.
        {"count past the largest double never stops", std::vector<std::size_t>(45, 300),
         "1" + std::string(400, '0') + "e-1", 40},
        {"count as text inf is no number", std::vector<std::size_t>(45, 300), "inf", 40},
        {"count as hex float text is no number", std::vector<std::size_t>(45, 300), "0x1p9", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service([&](int page) {
            // Page numbers start at 1 and the vector at 0. The lower bound keeps page 0, the
            // fake's value for an unreadable body, from indexing before the start.
            std::size_t size = page >= 1 && static_cast<std::size_t>(page) <= c.pageSizes.size()
                                   ? c.pageSizes[page - 1]
                                   : 0;
            Json body = {{"usageEventsDisplay", fullPage(size)}};
            if (!c.total.is_null()) {
                body["totalUsageEventsCount"] = c.total;
            }
            return ok(body);
        });
        auto result = run(service);
        EXPECT_EQ(result.status, CursorStatus::Ok);
        EXPECT_EQ(service.requests.size(), c.expectedRequests);
        // Each event holds one input token, so this sum is the number of events that reached the
        // totals. It shows that the last page read is counted too, not just requested. Summing
        // over all days makes the result independent of the local time zone.
        double counted = 0;
        for (const auto& [date, models] : result.days) {
            counted += models.at("m").inputTokens;
        }
        double expected = 0;
        for (std::size_t i = 0; i < c.expectedRequests; ++i) {
            expected += static_cast<double>(c.pageSizes[i]);
        }
        EXPECT_EQ(counted, expected);
    }
}

// Each answer is given to the first events page, while the teams request succeeds with its
// default. Status and backOff are decided separately: a 503 challenge page is blocked and asks to
// back off, a 403 one is only blocked. Here backOff is set for 429 and for the 5xx answers, and
// not when there is no answer at all.
TEST(CursorClientTest, StatusOfEachAnswer) {
    struct Case {
        const char* name;
        Result<HttpResponse> answer;
        const char* status;
        bool backOff;
    };
    const char* challenge = "<!DOCTYPE html><html><head><title>Just a moment...</title></head>"
                            "<body>Checking your browser</body></html>";
    // The body can outweigh the code: a 200 answer is unauthorized if its error says so, an error
    // for any other error member or text that is no JSON, blocked if it is a web page, and
    // unsupported if it is JSON without a list of events. An empty list is a good answer, and the
    // 299 case shows that success is not limited to code 200.
    const std::vector<Case> cases = {
        {"no answer", Error{"connection refused"}, "error", false},
        {"401", HttpResponse{401, R"({"error":"not_authenticated"})"}, "unauthorized", false},
        {"401 without a body", HttpResponse{401, ""}, "unauthorized", false},
        {"200 saying not authenticated", HttpResponse{200, R"({"error":"not_authenticated"})"},
         "unauthorized", false},
        {"403 saying not authenticated", HttpResponse{403, R"({"error":"Not authenticated"})"},
         "unauthorized", false},
        {"403 invalid origin",
         HttpResponse{403, R"({"error":"Invalid origin for state-changing request"})"}, "error",
         false},
        {"403 plain text", HttpResponse{403, "forbidden"}, "error", false},
        {"403 challenge page", HttpResponse{403, challenge}, "blocked", false},
        {"200 web page", HttpResponse{200, "\n  <html><body>Log in</body></html>"}, "blocked",
         false},
        {"503 challenge page", HttpResponse{503, challenge}, "blocked", true},
        {"429", HttpResponse{429, R"({"error":"rate_limited"})"}, "error", true},
        {"429 without a body", HttpResponse{429, ""}, "error", true},
        {"500", HttpResponse{500, "{}"}, "error", true},
        {"599", HttpResponse{599, ""}, "error", true},
        {"404", HttpResponse{404, "{}"}, "error", false},
        {"302 that was not followed", HttpResponse{302, "{}"}, "error", false},
        {"204 with no body", HttpResponse{204, ""}, "error", false},
        {"200 with empty body", HttpResponse{200, ""}, "error", false},
        {"200 with text that is no JSON", HttpResponse{200, "ok"}, "error", false},
        {"200 with an error member", HttpResponse{200, R"({"error":"internal"})"}, "error", false},
        {"200 with JSON null", HttpResponse{200, "null"}, "unsupported", false},
        {"200 with a JSON array", HttpResponse{200, "[]"}, "unsupported", false},
        {"200 with an object without events", HttpResponse{200, "{}"}, "unsupported", false},
        {"billing-V2 answer", HttpResponse{200, R"({"totalUsageEventsCount":0,"period":{}})"},
         "unsupported", false},
        {"events null", HttpResponse{200, R"({"usageEventsDisplay":null})"}, "unsupported", false},
        {"events not a list", HttpResponse{200, R"({"usageEventsDisplay":{"a":1}})"}, "unsupported",
         false},
        {"an empty list", HttpResponse{200, R"({"usageEventsDisplay":[]})"}, "ok", false},
        {"an empty raw list", HttpResponse{299, R"({"usageEvents":[],"totalUsageEventsCount":0})"},
         "ok", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service([&](int) { return c.answer; });
        auto result = run(service);
        EXPECT_EQ(toText(result.status), c.status);
        EXPECT_EQ(result.backOff, c.backOff);
        // One request means that no answer is retried within a fetch, not even those that ask to
        // back off.
        EXPECT_EQ(service.requests.size(), 1u);
        EXPECT_TRUE(result.days.empty());
    }
}

// A refusal, a challenge page, a 429 or no answer at all ends the fetch before any events page is
// read. A 404 or an answer that is no JSON does not: the fetch goes on with team id 0, as for a
// personal account.
TEST(CursorClientTest, TheTeamsAnswerDecidesFirst) {
    struct Case {
        const char* name;
        Result<HttpResponse> teams;
        const char* status;
        std::size_t pages;
        const char* teamId; // in the events request
    };
    // An id given as text is sent as a plain number, so "77" becomes 77 in the body. An entry with
    // a negative id is passed over and the next one is used, here 9.
    const std::vector<Case> cases = {
        {"personal account", HttpResponse{200, "{}"}, "ok", 1, "0"},
        {"no team in the list", HttpResponse{200, R"({"teams":[]})"}, "ok", 1, "0"},
        {"a team", HttpResponse{200, R"({"teams":[{"id":4242,"name":"Acme","role":"member"}]})"},
         "ok", 1, "4242"},
        {"a team id as text", HttpResponse{200, R"({"teams":[{"id":"77"}]})"}, "ok", 1, "77"},
        {"an unusable entry first", HttpResponse{200, R"({"teams":[{"id":-1},{"id":9}]})"}, "ok", 1,
         "9"},
        {"expired cookie", HttpResponse{401, R"({"error":"not_authenticated"})"}, "unauthorized", 0,
         nullptr},
        {"challenge", HttpResponse{403, "<html></html>"}, "blocked", 0, nullptr},
        {"no answer", Error{"timed out"}, "error", 0, nullptr},
        {"slow down", HttpResponse{429, ""}, "error", 0, nullptr},
        {"not found", HttpResponse{404, "{}"}, "ok", 1, "0"},
        {"an answer that is no JSON", HttpResponse{200, "teams"}, "ok", 1, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service([](int) { return ok({{"usageEventsDisplay", fullPage(1)}}); });
        service.teams = c.teams;
        auto result = run(service);
        EXPECT_EQ(toText(result.status), c.status);
        // Has to stop the test on a mismatch, because requests[0] is read below.
        ASSERT_EQ(service.requests.size(), c.pages);
        ASSERT_FALSE(service.all.empty());
        EXPECT_EQ(service.all[0].method, "POST");
        EXPECT_EQ(service.all[0].url, "https://cursor.example/api/dashboard/teams");
        EXPECT_EQ(service.all[0].body, "{}");
        EXPECT_EQ(service.all[0].headers.at("Cookie"), "WorkosCursorSessionToken=tok");
        // The cases without a team id are those that end before the events, so they have no events
        // request to look at.
        if (c.teamId != nullptr) {
            EXPECT_EQ(service.requests[0].body,
                      std::string("{\"teamId\":") + c.teamId +
                          ",\"startDate\":\"1757492000000\",\"endDate\":\"1765700000000\","
                          "\"page\":1,\"pageSize\":300}");
        }
    }
}

TEST(CursorClientTest, RequestsAreSpacedAQuarterSecondApart) {
    // Two full pages and one of 5 events add up to the count of 605, so the paging ends with the
    // third page.
    FakeService service([](int page) {
        return ok({{"usageEventsDisplay", fullPage(page <= 2 ? 300 : 5)},
                   {"totalUsageEventsCount", "605"}});
    });
    service.summary = HttpResponse{200, "{}"};
    run(service);
    // teams, three pages, the summary: four gaps.
    EXPECT_EQ(service.all.size(), 5u);
    // A pause lies between two requests and not before the first or after the last, which is why
    // five requests have four.
    EXPECT_EQ(service.pauses, std::vector<std::chrono::milliseconds>(4, kCursorRequestGap));
    EXPECT_EQ(kCursorRequestGap, std::chrono::milliseconds(250));
}

// The count of 900 would need three pages. The 401 on page 2 ends the paging, so page 3 is never
// asked for, and its status wins over the good first page.
TEST(CursorClientTest, AFailureOnALaterPageDecides) {
    FakeService service([](int page) -> Result<HttpResponse> {
        if (page == 2) {
            return HttpResponse{401, ""};
        }
        return ok({{"usageEventsDisplay", fullPage(300)}, {"totalUsageEventsCount", 900}});
    });
    EXPECT_EQ(run(service).status, CursorStatus::Unauthorized);
    EXPECT_EQ(service.requests.size(), 2u);
}

TEST(CursorClientTest, EventsAreCountedByLocalDayAndModel) {
    // In this zone 23:30Z on 11 December is 00:30 on the 12th, so booking by UTC day would put
    // those events on the wrong date.
    testing::ScopedTz tz("Europe/Berlin");        // UTC+01:00 in December
    const double lateEvening = 1'765'495'800'000; // 2025-12-11T23:30:00Z
    // Only the first three timestamps are usable: a number, the same number as text, and as text
    // with blanks around it. Zero, empty or partly numeric text, null, a boolean, a missing
    // timestamp and 9e15 are dropped, as are entries that are no objects. 9e15 lies beyond 8.64e15
    // ms, the last instant a JavaScript Date can hold. The later entries share one valid time,
    // 12:46:40 local on 12 December, and vary the model and the usage instead.
    Json events = Json::array({
        eventAt(lateEvening, 1234),
        eventAt(std::to_string(static_cast<long long>(lateEvening)), 1),
        eventAt(" 1765495800000 "),
        eventAt(0),
        eventAt(""),
        eventAt("abc"),
        eventAt("12abc"),
        eventAt(nullptr),
        eventAt(true),
        eventAt(9e15),
        Json{{"model", "m"}, {"tokenUsage", {{"inputTokens", 5}}}},
        nullptr,
        "event",
        Json{{"timestamp", 1'765'540'000'000},
             {"model", ""},
             {"tokenUsage",
              {{"inputTokens", 10},
               {"outputTokens", 20},
               {"cacheWriteTokens", 30},
               {"cacheReadTokens", 40},
               {"totalCents", 250}}}},
        Json{{"timestamp", 1'765'540'000'000}},
        Json{{"timestamp", 1'765'540'000'000}, {"model", "bare"}, {"tokenUsage", nullptr}},
        Json{{"timestamp", 1'765'540'000'000},
             {"model", "nulls"},
             {"tokenUsage", {{"inputTokens", nullptr}, {"totalCents", "12"}}}},
        Json{{"timestamp", 1'765'540'000'000},
             {"model", "texts"},
             {"tokenUsage",
              {{"inputTokens", "7"},
               {"outputTokens", " 8 "},
               {"cacheReadTokens", "many"},
               {"cacheWriteTokens", "1e400"},
               {"totalCents", "305"}}}},
    });
    // Sends the events under usageEvents and without the display list, so this test also covers
    // reading the raw list.
    FakeService service([&](int) { return ok({{"usageEvents", events}}); });
    auto result = run(service);
    ASSERT_EQ(result.status, CursorStatus::Ok);

    DayModelUsage expected;
    UsageTotals m = emptyTotals();
    m.inputTokens = 3;
    m.costUSD = 0.0;
    // Adds one event at a time and divides each by 100 first. The totals are compared exactly, and
    // a single 1235.0 / 100 could differ from this sum in the last bit.
    m.costUSD += 1234.0 / 100;
    m.costUSD += 1.0 / 100;
    m.costUSD += 0.0 / 100;
    expected["2025-12-12"]["m"] = m;
    // An event with an empty model name is booked under "cursor". Its 250 cents are 2.5 dollars.
    UsageTotals cursor = emptyTotals();
    cursor.inputTokens = 10;
    cursor.outputTokens = 20;
    cursor.cacheWriteTokens = 30;
    cursor.cacheReadTokens = 40;
    cursor.costUSD = 2.5;
    expected["2025-12-12"]["cursor"] = cursor;
    // A null tokenUsage still leaves a row for the day and model, with nothing in it.
    expected["2025-12-12"]["bare"] = emptyTotals();
    // The null token count adds nothing, while the cents given as the text "12" are read as 0.12
    // dollars.
    UsageTotals nulls = emptyTotals();
    nulls.costUSD = 12.0 / 100;
    expected["2025-12-12"]["nulls"] = nulls;
    // Numbers given as text are read, blanks around them included. "many" is no number and "1e400"
    // is too large for a double, so both of those counts stay at 0 without spoiling the rest of
    // the event.
    UsageTotals texts = emptyTotals();
    texts.inputTokens = 7;
    texts.outputTokens = 8;
    texts.costUSD = 305.0 / 100;
    expected["2025-12-12"]["texts"] = texts;
    EXPECT_EQ(result.days, expected);
}

TEST(CursorClientTest, UnchargedKindsAddTokensButNoMoney) {
    testing::ScopedTz tz("UTC");
    const double at = 1'765'540'000'000; // 2025-12-12T11:46:40Z
    // Every event says isChargeable, the uncharged kinds too, so the result shows that the kind
    // decides and not this member. Adding requestsCosts or usageBasedCosts to the cost would also
    // break the expected sum.
    const auto event = [&](const char* kind, Json usage) {
        Json e = {{"timestamp", std::to_string(static_cast<long long>(at))},
                  {"model", "claude-4-sonnet"},
                  {"kind", kind},
                  {"tokenUsage", std::move(usage)},
                  // Request units and display text, never money.
                  {"requestsCosts", 2.5},
                  {"usageBasedCosts", "$0.40"},
                  {"isChargeable", true}};
        return e;
    };
    const Json priced = {{"inputTokens", 100}, {"outputTokens", 10}, {"totalCents", 40}};
    const Json unpriced = {{"inputTokens", 100}, {"outputTokens", 10}};
    Json events = Json::array();
    // Each kind comes once with a price and once without. The last two kinds are the uncharged
    // ones: their tokens count, but their 40 cents do not. Charging them as well would give 9 *
    // 0.40 = 3.60 dollars instead of 2.80.
    for (const char* kind :
         {"USAGE_EVENT_KIND_USAGE_BASED", "USAGE_EVENT_KIND_USER_API_KEY",
          "USAGE_EVENT_KIND_INCLUDED_IN_PRO", "USAGE_EVENT_KIND_INCLUDED_IN_PRO_PLUS",
          "USAGE_EVENT_KIND_INCLUDED_IN_BUSINESS", "USAGE_EVENT_KIND_CUSTOM_SUBSCRIPTION",
          "USAGE_EVENT_KIND_FREE_CREDIT", "USAGE_EVENT_KIND_ERRORED_NOT_CHARGED",
          "USAGE_EVENT_KIND_ABORTED_NOT_CHARGED"}) {
        events.push_back(event(kind, priced));
        events.push_back(event(kind, unpriced));
    }
    FakeService service([&](int) { return ok({{"usageEventsDisplay", events}}); });
    auto result = run(service);
    ASSERT_EQ(result.status, CursorStatus::Ok);
    // 18 events of 100 + 10 tokens; 7 charged kinds at 40 cents: $2.80.
    UsageTotals expected = emptyTotals();
    expected.inputTokens = 1800;
    expected.outputTokens = 180;
    // Seven separate additions repeat the rounding of a running sum, which the exact comparison of
    // the days needs. The check against 2.80 after it allows for that rounding.
    for (int i = 0; i < 7; ++i) {
        expected.costUSD += 40.0 / 100;
    }
    EXPECT_EQ(result.days, (DayModelUsage{{"2025-12-12", {{"claude-4-sonnet", expected}}}}));
    EXPECT_DOUBLE_EQ(result.days["2025-12-12"]["claude-4-sonnet"].costUSD, 2.80);
}

// The cap is 40 pages of 300, or 12,000 events. With a count of 12,001 one event stays unread, and
// it may belong to the oldest day reached. That day cannot be relied on, so completeFrom names the
// day after it: 2025-10-31 is the oldest day read and 2025-11-01 the first complete one. With
// exactly 12,000 the count is reached on page 40 and nothing is missing.
TEST(CursorClientTest, AWindowPastTheCapIsMarkedIncomplete) {
    testing::ScopedTz tz("UTC");
    struct Case {
        const char* name;
        Json total;
        const char* completeFrom; // null: complete
        std::size_t pages;
    };
    const std::vector<Case> cases = {
        {"more events than forty pages", 12'001, "2025-11-01", 40},
        {"a count that is no number", "lots", "2025-11-01", 40},
        {"exactly forty pages", 12'000, nullptr, 40},
        {"a short window", 600, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Newest first: page p holds events of the day p + 4 days before 2025-12-14, so
        // page 40 reads 2025-10-31, which may hold more events than were read.
        FakeService service([&](int page) {
            Json events = Json::array();
            // Every page is full, so only the count or the cap can end the paging. Page 40 lies 44
            // days back, well inside the window of 95 days.
            for (int i = 0; i < 300; ++i) {
                events.push_back(eventAt(kNow - (page + 4) * 86'400'000.0, 1));
            }
            return ok({{"usageEventsDisplay", events}, {"totalUsageEventsCount", c.total}});
        });
        auto result = run(service);
        ASSERT_EQ(result.status, CursorStatus::Ok);
        EXPECT_EQ(service.requests.size(), c.pages);
        if (c.completeFrom == nullptr) {
            EXPECT_EQ(result.completeFrom, std::nullopt);
        } else {
            EXPECT_EQ(result.completeFrom, std::optional<DateKey>(c.completeFrom));
        }
    }
}

// Billing is present whenever the summary is a readable object, even if every field in it is
// empty. An answer that fails or is no JSON gives no billing at all.
TEST(CursorClientTest, TheUsageSummaryGivesTheCycleAndTheOnDemandSpend) {
    struct Case {
        const char* name;
        Result<HttpResponse> summary;
        std::optional<CursorBilling> billing;
    };
    // An absent or null spend stays empty, while a spend of 0 is a real value: in the case with
    // both parts, the individual 0 is taken and the team's 9,999 is ignored. Spend given as text
    // is read as a number. The cycle dates are passed on as the text received, so "1772704800000"
    // is not turned into a date.
    const std::vector<Case> cases = {
        {"individual on-demand spend",
         HttpResponse{200, R"({"billingCycleStart":"2026-03-05T10:00:00.000Z",
             "billingCycleEnd":"2026-04-05T10:00:00.000Z","membershipType":"pro",
             "individualUsage":{"plan":{"enabled":true,"used":2000,"limit":2000},
             "onDemand":{"enabled":true,"used":310,"limit":10000}}})"},
         CursorBilling{"2026-03-05T10:00:00.000Z", "2026-04-05T10:00:00.000Z", 310}},
        {"no on-demand spend", HttpResponse{200, R"({"billingCycleStart":"2026-03-05T10:00:00.000Z",
             "individualUsage":{"plan":{"used":150,"limit":2000}}})"},
         CursorBilling{"2026-03-05T10:00:00.000Z", "", std::nullopt}},
        {"on-demand turned off",
         HttpResponse{200, R"({"individualUsage":{"onDemand":{"enabled":false,"used":null}}})"},
         CursorBilling{"", "", std::nullopt}},
        {"team member", HttpResponse{200, R"({"billingCycleStart":"1772704800000","teamUsage":
             {"onDemand":{"enabled":true,"used":"1250","limit":50000}}})"},
         CursorBilling{"1772704800000", "", 1250}},
        {"individual before team", HttpResponse{200, R"({"individualUsage":{"onDemand":{"used":0}},
             "teamUsage":{"onDemand":{"used":9999}}})"},
         CursorBilling{"", "", 0}},
        {"not found", HttpResponse{404, "{}"}, std::nullopt},
        {"not JSON", HttpResponse{200, "<html></html>"}, std::nullopt},
        {"no answer", Error{"refused"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service([](int) { return ok({{"usageEventsDisplay", fullPage(1)}}); });
        service.summary = c.summary;
        auto result = run(service);
        // The summary never changes the status of the events.
        EXPECT_EQ(result.status, CursorStatus::Ok);
        EXPECT_EQ(result.billing, c.billing);
        // A page with one event is short, so the requests are teams, one page and the summary, in
        // that order. The summary is therefore at index 2.
        ASSERT_EQ(service.all.size(), 3u);
        EXPECT_EQ(service.all[2].method, "GET");
        EXPECT_EQ(service.all[2].url, "https://cursor.example/api/usage-summary");
        EXPECT_EQ(service.all[2].headers.at("Cookie"), "WorkosCursorSessionToken=tok");
        EXPECT_EQ(service.all[2].headers.at("Origin"), "https://cursor.example");
    }
}

TEST(CursorClientTest, AnAccountWithoutEventsStillGetsItsSummaryAndItsMemberNames) {
    // The answer is valid JSON but has no list of events, which makes the status unsupported. The
    // summary is asked for all the same.
    FakeService service([](int) {
        return HttpResponse{200, R"({"period":{"start":"1"},"usageSummary":[{"cents":999}],
                                     "totalCostCents":"999"})"};
    });
    service.summary = HttpResponse{200, R"({"individualUsage":{"onDemand":{"used":310}}})"};
    auto result = run(service);
    EXPECT_EQ(result.status, CursorStatus::Unsupported);
    // The names of the top-level members come back sorted, not in the order of the answer, where
    // usageSummary stands before totalCostCents.
    EXPECT_EQ(result.memberNames,
              (std::vector<std::string>{"period", "totalCostCents", "usageSummary"}));
    EXPECT_TRUE(result.days.empty());
    EXPECT_EQ(result.billing, (CursorBilling{"", "", 310}));
}

TEST(CursorClientTest, BillingSurvivesTheStore) {
    const std::vector<CursorBilling> cases = {
        {"2026-03-05T10:00:00.000Z", "2026-04-05T10:00:00.000Z", 310},
        {"", "", std::nullopt},
        {"", "x", 0},
    };
    for (const auto& billing : cases) {
        // Goes through text and back, not just through a Json value. The cases make sure that an
        // absent spend does not come back as 0, nor a 0 as absent.
        EXPECT_EQ(cursorBillingFromJson(Json::parse(toJson(billing).dump())), billing);
    }
    // The members are written in alphabetical order, and the spend is a double, which is why 310
    // appears as 310.0.
    EXPECT_EQ(toJson(cases[0]).dump(), R"({"cycleEnd":"2026-04-05T10:00:00.000Z",)"
                                       R"("cycleStart":"2026-03-05T10:00:00.000Z",)"
                                       R"("onDemandCents":310.0})");
    // Stored data of another shape gives no billing instead of an exception.
    EXPECT_EQ(cursorBillingFromJson(Json::array()), std::nullopt);
}

TEST(CursorClientTest, DisplayListWinsOverTheRawList) {
    // The lists differ in length, so the token sum tells which one was read: 1 for the display
    // list, 2 for the raw one, and 3 if both were added up.
    Json body = {{"usageEventsDisplay", Json::array({eventAt(kNow - 1)})},
                 {"usageEvents", Json::array({eventAt(kNow - 1), eventAt(kNow - 1)})}};
    FakeService service([&](int) { return ok(body); });
    auto result = run(service);
    ASSERT_EQ(result.days.size(), 1u);
    EXPECT_EQ(result.days.begin()->second.at("m").inputTokens, 1);

    // A null display list counts as absent as long as there is a raw list to fall back on.
    body["usageEventsDisplay"] = nullptr;
    FakeService fallback([&](int) { return ok(body); });
    result = run(fallback);
    ASSERT_EQ(result.days.size(), 1u);
    EXPECT_EQ(result.days.begin()->second.at("m").inputTokens, 2);
}

TEST(CursorClientTest, CookieIsTrimmedLikeJavaScript) {
    struct Case {
        const char* pasted;
        const char* sent;
    };
    // The literals are split after the byte escapes because a hex escape takes in every hex digit
    // that follows, and a, b and c are hex digits. Joined up, "\xA0abc" would be one escape that
    // is too large for a char.
    const std::vector<Case> cases = {
        {"  abc  ", "abc"},
        {"abc\n", "abc"},
        {"\t\r\nabc\r\n", "abc"},
        {"\xC2\xA0"
         "abc"
         "\xE2\x80\x83",
         "abc"}, // no-break space, em space
        {"\xEF\xBB\xBF"
         "abc"
         "\xE3\x80\x80",
         "abc"}, // BOM, ideographic space
        {"a b", "a b"},
        {"abc\xC3\xA9", "abc\xC3\xA9"}, // a trailing letter, not a space
        // Overlong forms of a space (U+0020, U+2000) are no spaces but ill-formed bytes.
        {"\xC0\xA0"
         "abc",
         "\xC0\xA0"
         "abc"},
        {"abc\xF0\x82\x80\x80", "abc\xF0\x82\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        EXPECT_EQ(trimCookie(c.pasted), c.sent);
        // An empty object holds no events, but the page has been asked for by then, so its Cookie
        // header can be checked. This shows that the fetch sends the trimmed cookie and does not
        // rely on the caller to trim it.
        FakeService service([](int) { return ok(Json::object()); });
        run(service, c.pasted);
        ASSERT_EQ(service.requests.size(), 1u);
        EXPECT_EQ(service.requests[0].headers.at("Cookie"),
                  std::string("WorkosCursorSessionToken=") + c.sent);
    }
}

TEST(CursorClientTest, CookieWithALineBreakInsideIsAnErrorWithoutARequest) {
    // Breaks at the ends are trimmed away, so only those in the middle get this far. A header
    // value cannot span lines, so the fetch has to give up before its first request: even the
    // teams request must not go out.
    for (const char* cookie : {"ab\ncd", "ab\r\ncd", "ab\rcd"}) {
        FakeService service([](int) { return ok(Json::object()); });
        EXPECT_EQ(run(service, cookie).status, CursorStatus::Error);
        EXPECT_TRUE(service.all.empty());
    }
}

TEST(CursorClientTest, AThrowingFetchIsAnError) {
    // The exception comes from the teams request, the first one made, and must not leave
    // fetchCursorUsage. No pause function is passed, and none is needed because the fetch ends
    // before a second request.
    auto result = fetchCursorUsage(
        "tok", [](const HttpRequest&) -> Result<HttpResponse> { throw std::bad_alloc(); },
        [] { return kNow; }, 95, kOrigin);
    EXPECT_EQ(result.status, CursorStatus::Error);
}

} // namespace
} // namespace zelk::core
