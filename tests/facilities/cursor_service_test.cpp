// The Cursor client over real HTTP against a loopback server that answers as the service does:
// its checks of cookie and origin, its web-page challenges, its slow-down answers, team
// accounts, the newer billing answer without events, and the usage summary.

#include "../support/loopback_server.hpp"
#include "zelk/core/cursor_client.hpp"
#include "zelk/core/json.hpp"
#include "zelk/facilities/http_client.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace zelk::facilities {
namespace {

using namespace std::chrono_literals;
using core::CursorStatus;
using core::Json;

constexpr double kNow = 1'765'700'000'000; // 2025-12-14T08:13:20Z
constexpr const char* kCookie = "user_01JABC.eyJhbGciOi.session-4711";
constexpr const char* kUsagePath = "/api/dashboard/get-filtered-usage-events";

// A file that cannot be opened gives an empty string and no error, so callers check for that
// first.
std::string fixture(const char* name) {
    std::ifstream in(std::filesystem::path(ZELK_TEST_FIXTURES) / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the service answers; each member is a body (JSON unless it starts with '<') and status.
struct Answer {
    int status = 200;
    std::string body;
};

// Plays the service for one test. Each route passes through gate() before its prepared answer is
// sent. Tests set the public members before calling fetch(), because the handlers read them while
// the request is being served.
class FakeCursor {
public:
    FakeCursor() {
        server.server.Post("/api/dashboard/teams",
                           [this](const httplib::Request& req, httplib::Response& res) {
                               // Stored before the gate, so the body is known even when the
                               // request is refused.
                               teamsBody = req.body;
                               if (gate(req, res)) {
                                   send(res, teams);
                               }
                           });
        server.server.Post(kUsagePath, [this](const httplib::Request& req, httplib::Response& res) {
            if (!gate(req, res)) {
                return;
            }
            // Both members must be present as numbers: at() and get() throw otherwise, and the
            // request gets no page.
            const Json body = Json::parse(req.body);
            send(res, events(body.at("teamId").get<long long>(), body.at("page").get<int>()));
        });
        server.server.Get("/api/usage-summary",
                          [this](const httplib::Request& req, httplib::Response& res) {
                              if (gate(req, res)) {
                                  send(res, summary);
                              }
                          });
    }

    // Runs the real client against this server with the clock held at kNow. By default the pause
    // between requests does nothing, which keeps tests fast; with spaced set, the pause is left
    // empty and the client keeps its own gaps.
    core::CursorFetchResult fetch(bool spaced = false) {
        // The fake plays the Cursor service, where the cookie may go.
        const core::HttpScope scope({*core::HttpScope::ruleFromOrigin(server.origin(), false)});
        const HttpClient client(HttpClientOptions{scope, 10s, 10, scope});
        core::CursorPause pause;
        if (!spaced) {
            pause = [](std::chrono::milliseconds) {};
        }
        return core::fetchCursorUsage(
            kCookie, client.fetchFunction(), [] { return kNow; }, 95, server.origin(), pause);
    }

    std::size_t eventRequests() {
        std::size_t count = 0;
        for (const auto& seen : server.seen()) {
            count += seen.path == kUsagePath ? 1 : 0;
        }
        return count;
    }

    // Stands before acceptedOrigin, whose initialiser calls server.origin(): members are
    // initialised in the order they are declared.
    testing::RecordingLoopbackServer server;
    // The service's own checks, before any answer.
    std::string acceptedOrigin = server.origin();
    std::optional<Answer> challenge; // answered to every request when set
    Answer teams{200, "{}"};
    // Chosen afresh for each request, so an answer can depend on the team and the page. The
    // default is an account without events.
    std::function<Answer(long long teamId, int page)> events = [](long long, int) {
        return Answer{200, R"({"usageEventsDisplay":[],"totalUsageEventsCount":0})"};
    };
    Answer summary{200, "{}"};
    std::string teamsBody; // as the last teams request carried it

private:
    static void send(httplib::Response& res, const Answer& answer) {
        res.status = answer.status;
        const bool page = !answer.body.empty() && answer.body.front() == '<';
        res.set_content(answer.body, page ? "text/html" : "application/json");
    }

    // Returns true when the route may answer; on false the refusal is already in res. The order
    // matters: a challenge hides the cookie check, and the cookie is checked before the origin.
    bool gate(const httplib::Request& req, httplib::Response& res) {
        if (challenge) {
            send(res, *challenge);
            return false;
        }
        // The whole header must match, so a second cookie or stray white space is refused as well.
        if (req.get_header_value("Cookie") != std::string("WorkosCursorSessionToken=") + kCookie) {
            send(res, {401, R"({"error":"not_authenticated"})"});
            return false;
        }
        // Applies to POST alone, so the GET for the usage summary passes whatever its Origin is.
        if (req.method == "POST" && req.get_header_value("Origin") != acceptedOrigin) {
            send(res, {403, R"({"error":"Invalid origin for state-changing request"})"});
            return false;
        }
        return true;
    }
};

class CursorServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Expected dates must not depend on the machine's zone: 1765650000000 is 18:20 on
        // 2025-12-13 in UTC, but already the 14th six hours further east. tzset() makes the C
        // library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// The expected numbers are input, output, cache write and cache read tokens, then the cost in
// dollars. A failed ASSERT leaves this helper but not the calling test, which goes on to its next
// check.
void expectTotals(const core::DayModelUsage& days, const char* date, const char* model,
                  std::array<double, 5> expected) {
    SCOPED_TRACE(std::string(date) + " " + model);
    // Checked first because at() would throw on a missing day or model.
    ASSERT_TRUE(days.contains(date) && days.at(date).contains(model));
    const core::UsageTotals& got = days.at(date).at(model);
    EXPECT_EQ(got.inputTokens, expected[0]);
    EXPECT_EQ(got.outputTokens, expected[1]);
    EXPECT_EQ(got.cacheWriteTokens, expected[2]);
    EXPECT_EQ(got.cacheReadTokens, expected[3]);
    EXPECT_DOUBLE_EQ(got.costUSD, expected[4]);
    EXPECT_EQ(got.unpricedEvents, 0);
}

TEST_F(CursorServiceTest, EveryKindOfEventWithNumbersAsTextGivesTheDayTableAtApiRates) {
    FakeCursor cursor;
    const std::string page = fixture("cursor_usage_events.json");
    ASSERT_FALSE(page.empty());
    cursor.events = [&](long long, int) { return Answer{200, page}; };
    // Plan use and on-demand use differ here (2000 and 310), so the billing check below shows
    // which of them is taken.
    cursor.summary = {200, R"({"billingCycleStart":"2025-12-05T09:12:44.000Z",
        "billingCycleEnd":"2026-01-05T09:12:44.000Z","membershipType":"pro","limitType":"user",
        "individualUsage":{"plan":{"enabled":true,"used":2000,"limit":2000,"remaining":0},
        "onDemand":{"enabled":true,"used":310,"limit":5000,"remaining":4690}},
        "teamUsage":{}})"};
    const auto result = cursor.fetch();
    ASSERT_EQ(result.status, CursorStatus::Ok);
    EXPECT_FALSE(result.backOff);
    EXPECT_EQ(result.completeFrom, std::nullopt);
    // Included and usage-based events cost their API-rate cents (12.5 + 7.25); the errored
    // and aborted ones add tokens only; requestsCosts and usageBasedCosts are not money.
    ASSERT_EQ(result.days.size(), 2u);
    EXPECT_EQ(result.days.at("2025-12-12").size(), 2u);
    EXPECT_EQ(result.days.at("2025-12-13").size(), 3u);
    // 12.5 + 7.25 = 19.75 cents, which is 0.1975 dollars.
    expectTotals(result.days, "2025-12-12", "claude-4.5-sonnet", {2500, 400, 0, 7000, 0.1975});
    expectTotals(result.days, "2025-12-12", "gpt-5", {100, 5, 0, 0, 0});
    expectTotals(result.days, "2025-12-13", "gpt-5", {300, 30, 0, 0, 0});
    expectTotals(result.days, "2025-12-13", "cursor", {0, 0, 0, 0, 0.04});
    expectTotals(result.days, "2025-12-13", "auto", {0, 0, 0, 0, 0});
    EXPECT_EQ(result.billing,
              (core::CursorBilling{"2025-12-05T09:12:44.000Z", "2026-01-05T09:12:44.000Z", 310}));

    // One request each for teams, events and summary, in this order. The fake would serve the same
    // page again for page 2, so a needless second page would show up in the count.
    const auto seen = cursor.server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /api/dashboard/teams");
    EXPECT_EQ(cursor.teamsBody, "{}");
    EXPECT_EQ(seen[1].method + " " + seen[1].path, std::string("POST ") + kUsagePath);
    EXPECT_EQ(seen[2].method + " " + seen[2].path, "GET /api/usage-summary");
    for (const auto& request : seen) {
        EXPECT_EQ(request.headers.find("Referer")->second, cursor.server.origin() + "/dashboard");
    }
}

TEST_F(CursorServiceTest, EachFailureGetsItsOwnStatus) {
    struct Case {
        const char* name;
        std::optional<Answer> challenge;
        bool wrongOrigin;
        Answer events;
        const char* status;
        bool backOff;
    };
    // Fills the events field in cases where the gate refuses the request before any events are
    // looked up.
    const Answer none{200, "{}"};
    const std::string challengePage =
        "<!DOCTYPE html><html lang=\"en-US\"><head><title>Just a moment...</title></head>"
        "<body><noscript>Enable JavaScript and cookies to continue</noscript></body></html>";
    // Status and back-off are independent. A web page means "blocked" with 403 as with 503, but
    // only 503 asks for a back-off; a 403 with a JSON body is a plain "error". The codes 429, 502
    // and 503 set the back-off here, and 403 and 200 do not.
    const std::vector<Case> cases = {
        {"bot challenge", Answer{403, challengePage}, false, none, "blocked", false},
        {"challenge while overloaded", Answer{503, challengePage}, false, none, "blocked", true},
        {"request from the wrong origin", std::nullopt, true, none, "error", false},
        {"slow down",
         std::nullopt,
         false,
         {429, R"({"error":"Too many requests"})"},
         "error",
         true},
        {"service down", std::nullopt, false, {502, ""}, "error", true},
        {"billing-V2 account",
         std::nullopt,
         false,
         {200, R"({"usageEventsPeriod":{"start":"1762300800000"},"totalCostCents":"1932"})"},
         "unsupported",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCursor cursor;
        cursor.challenge = c.challenge;
        if (c.wrongOrigin) {
            // The client sends the loopback origin, which no longer matches, so its first POST
            // already gets the 403 from the gate.
            cursor.acceptedOrigin = "https://cursor.com";
        }
        cursor.events = [&](long long, int) { return c.events; };
        const auto result = cursor.fetch();
        EXPECT_EQ(core::toText(result.status), c.status);
        EXPECT_EQ(result.backOff, c.backOff);
        EXPECT_TRUE(result.days.empty());
    }
}

TEST_F(CursorServiceTest, AnExpiredCookieIsTheOnlyUnauthorized) {
    // Calls the client directly, because FakeCursor::fetch() sends kCookie, which the gate
    // accepts.
    FakeCursor cursor;
    const core::HttpScope scope({*core::HttpScope::ruleFromOrigin(cursor.server.origin(), false)});
    const HttpClient client(HttpClientOptions{scope, 10s, 10, scope});
    const auto result = core::fetchCursorUsage(
        "an-old-cookie", client.fetchFunction(), [] { return kNow; }, 95, cursor.server.origin(),
        [](std::chrono::milliseconds) {});
    EXPECT_EQ(result.status, CursorStatus::Unauthorized);
    EXPECT_FALSE(result.backOff);
    // The 401 on the first request ends the fetch: neither events nor the summary are asked for
    // with a cookie that has been turned down.
    EXPECT_EQ(cursor.server.seen().size(), 1u); // the teams request
}

TEST_F(CursorServiceTest, ABillingV2AccountNamesItsMembersAndStillGetsItsSummary) {
    FakeCursor cursor;
    cursor.events = [](long long, int) {
        return Answer{200, R"({"usageEventsPeriod":{"start":"1762300800000"},
                               "totalCostCents":"1932","aggregations":[{"modelIntent":"x"}]})"};
    };
    // Has no cycle end and no on-demand part. These come out as an empty string and as nullopt,
    // and the plan's 150 is not taken in their place.
    cursor.summary = {200, R"({"billingCycleStart":"2025-12-05T09:12:44.000Z",
        "individualUsage":{"plan":{"used":150,"limit":2000}}})"};
    const auto result = cursor.fetch();
    EXPECT_EQ(result.status, CursorStatus::Unsupported);
    // The names come back sorted, not in the order of the answer, where usageEventsPeriod stands
    // first.
    EXPECT_EQ(result.memberNames,
              (std::vector<std::string>{"aggregations", "totalCostCents", "usageEventsPeriod"}));
    EXPECT_EQ(result.billing, (core::CursorBilling{"2025-12-05T09:12:44.000Z", "", std::nullopt}));
}

TEST_F(CursorServiceTest, ATeamMemberGetsTheTeamsEvents) {
    FakeCursor cursor;
    cursor.teams = {200, R"({"teams":[{"id":31337,"name":"Acme","role":"TEAM_ROLE_MEMBER",
                             "seats":12,"hasBilling":true}]})"};
    // Any other team id gets an empty list, so the totals below can only come from a request that
    // carried the id found in the teams answer.
    cursor.events = [](long long teamId, int) {
        if (teamId != 31337) {
            return Answer{200, R"({"usageEventsDisplay":[],"totalUsageEventsCount":0})"};
        }
        return Answer{200, R"({"totalUsageEventsCount":1,"usageEventsDisplay":[
            {"timestamp":"1765650000000","model":"gpt-5","kind":"USAGE_EVENT_KIND_INCLUDED_IN_BUSINESS",
             "tokenUsage":{"inputTokens":10,"totalCents":0.5}}]})"};
    };
    // The amount is given as text and under teamUsage, with no individualUsage beside it; it still
    // arrives as the number 1250.
    cursor.summary = {200, R"({"teamUsage":{"onDemand":{"enabled":true,"used":"1250"}}})"};
    const auto result = cursor.fetch();
    ASSERT_EQ(result.status, CursorStatus::Ok);
    // Half a cent is 0.005 dollars.
    expectTotals(result.days, "2025-12-13", "gpt-5", {10, 0, 0, 0, 0.005});
    EXPECT_EQ(result.billing, (core::CursorBilling{"", "", 1250}));
}

TEST_F(CursorServiceTest, AWindowPastTheCapIsMarkedFromTheFirstWholeDay) {
    FakeCursor cursor;
    // 12,345 events, newest first: page p holds 300 events of the day p days before the
    // fetch, so the 40th page ends on 2025-11-04, which may hold more than was read.
    cursor.events = [](long long, int page) {
        Json events = Json::array();
        // Page 1 is stamped 2025-12-13T08:13:20Z and page 40 is stamped 2025-11-04 at the same
        // time of day. The product is computed in long long, as it goes far past the range of a
        // 32-bit int.
        const std::string stamp =
            std::to_string(static_cast<long long>(kNow) - page * 86'400'000LL);
        for (int i = 0; i < 300; ++i) {
            events.push_back({{"timestamp", stamp},
                              {"model", "auto"},
                              {"kind", "USAGE_EVENT_KIND_INCLUDED_IN_PRO"},
                              {"tokenUsage", {{"inputTokens", 1}, {"totalCents", 25}}}});
        }
        return Answer{
            200, Json{{"usageEventsDisplay", events}, {"totalUsageEventsCount", 12345}}.dump()};
    };
    const auto result = cursor.fetch();
    ASSERT_EQ(result.status, CursorStatus::Ok);
    // 40 pages of 300 make 12,000 events, fewer than the 12,345 announced, so it is the cap that
    // ends the paging and not the count.
    EXPECT_EQ(cursor.eventRequests(), 40u);
    EXPECT_EQ(result.completeFrom, std::optional<core::DateKey>("2025-11-05"));
    // The incomplete oldest day stays in the table; completeFrom alone tells that it may be short.
    // Its 300 events at 25 cents make the 75 dollars below.
    EXPECT_EQ(result.days.size(), 40u);
    expectTotals(result.days, "2025-11-04", "auto", {300, 0, 0, 0, 75});
}

TEST_F(CursorServiceTest, RequestsAreAtLeastAQuarterSecondApart) {
    FakeCursor cursor;
    cursor.events = [](long long, int page) {
        Json events = Json::array();
        // A full first page and one event on the second make up the announced 301, so exactly two
        // pages are read.
        for (int i = 0; i < (page == 1 ? 300 : 1); ++i) {
            events.push_back({{"timestamp", kNow - 60'000}, {"model", "auto"}});
        }
        return Answer{200,
                      Json{{"usageEventsDisplay", events}, {"totalUsageEventsCount", 301}}.dump()};
    };
    // Real pauses are used here, and the three gaps between the four requests make the test take
    // at least 750 ms.
    ASSERT_EQ(cursor.fetch(true).status, CursorStatus::Ok);
    const auto seen = cursor.server.seen();
    ASSERT_EQ(seen.size(), 4u); // teams, two pages, summary
    // Compares arrival times at the server for each neighbouring pair, so the gaps around the
    // teams and summary requests count too.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].at - seen[i - 1].at, 250ms) << i;
    }
}

} // namespace
} // namespace zelk::facilities
