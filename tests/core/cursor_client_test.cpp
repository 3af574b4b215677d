#include "scoped_tz.hpp"
#include "zelk/core/cursor_client.hpp"
#include "zelk/core/json.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelk::core {
namespace {

constexpr double kNow = 1'765'700'000'000; // 2025-12-14T08:13:20Z
constexpr const char* kOrigin = "https://cursor.example";

// Answers each page with what `answer` returns for its page number.
class FakeService {
public:
    using Answer = std::function<Result<HttpResponse>(int page)>;

    explicit FakeService(Answer answer) : answer_(std::move(answer)) {}

    Result<HttpResponse> operator()(const HttpRequest& request) {
        requests.push_back(request);
        auto body = Json::parse(request.body, nullptr, false);
        int page = body.is_object() && body["page"].is_number() ? body["page"].get<int>() : 0;
        return answer_(page);
    }

    std::vector<HttpRequest> requests;

private:
    Answer answer_;
};

Json eventAt(Json timestamp, double totalCents = 0) {
    return Json{{"timestamp", std::move(timestamp)},
                {"model", "m"},
                {"tokenUsage", {{"inputTokens", 1}, {"totalCents", totalCents}}}};
}

Json fullPage(std::size_t count) {
    Json events = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        events.push_back(eventAt(kNow - 1000));
    }
    return events;
}

Result<HttpResponse> ok(const Json& body) {
    return HttpResponse{200, body.dump()};
}

CursorFetchResult run(FakeService& service, std::string_view cookie = "tok", int sinceDays = 95) {
    return fetchCursorUsage(
        cookie, [&](const HttpRequest& r) { return service(r); }, [] { return kNow; }, sinceDays,
        kOrigin);
}

TEST(CursorClientTest, RequestCarriesTheExactHeadersAndCompactBody) {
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
    EXPECT_NE(service.requests[0].body.find("\"startDate\":\"1765613600000\""), std::string::npos);
}

TEST(CursorClientTest, ProductionOriginIsTheDefault) {
    FakeService service([](int) { return ok(Json::object()); });
    fetchCursorUsage(
        "tok", [&](const HttpRequest& r) { return service(r); }, [] { return kNow; });
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests[0].url,
              std::string(kCursorOrigin) + "/api/dashboard/get-filtered-usage-events");
    EXPECT_EQ(service.requests[0].headers.at("Origin"), kCursorOrigin);
}

TEST(CursorClientTest, StopRule) {
    struct Case {
        const char* name;
        std::vector<std::size_t> pageSizes; // events per page; pages beyond hold none
        Json total;                         // null: member absent
        std::size_t expectedRequests;
    };
    const Json absent = nullptr;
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

TEST(CursorClientTest, StatusOfEachAnswer) {
    struct Case {
        const char* name;
        Result<HttpResponse> answer;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"no answer", Error{"connection refused"}, "error"},
        {"401", HttpResponse{401, "{}"}, "unauthorized"},
        {"403", HttpResponse{403, "{}"}, "unauthorized"},
        {"500", HttpResponse{500, "{}"}, "error"},
        {"404", HttpResponse{404, "{}"}, "error"},
        {"302 that was not followed", HttpResponse{302, "{}"}, "error"},
        {"204 with no body", HttpResponse{204, ""}, "unauthorized"},
        {"200 with empty body", HttpResponse{200, ""}, "unauthorized"},
        {"200 with a login page", HttpResponse{200, "<!DOCTYPE html><html></html>"},
         "unauthorized"},
        {"200 with JSON null", HttpResponse{200, "null"}, "unauthorized"},
        {"200 with a JSON array", HttpResponse{200, "[]"}, "unauthorized"},
        {"200 with an object without events", HttpResponse{200, "{}"}, "ok"},
        {"299", HttpResponse{299, "{}"}, "ok"},
        {"events not a list", HttpResponse{200, R"({"usageEventsDisplay":{"a":1}})"}, "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service([&](int) { return c.answer; });
        auto result = run(service);
        EXPECT_EQ(toText(result.status), c.status);
        EXPECT_EQ(service.requests.size(), 1u);
        if (result.status == CursorStatus::Ok) {
            EXPECT_TRUE(result.days.empty());
        }
    }
}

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
    testing::ScopedTz tz("Europe/Berlin");        // UTC+01:00 in December
    const double lateEvening = 1'765'495'800'000; // 2025-12-11T23:30:00Z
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
    });
    FakeService service([&](int) { return ok({{"usageEvents", events}}); });
    auto result = run(service);
    ASSERT_EQ(result.status, CursorStatus::Ok);

    DayModelUsage expected;
    UsageTotals m = emptyTotals();
    m.inputTokens = 3;
    m.costUSD = 0.0;
    m.costUSD += 1234.0 / 100;
    m.costUSD += 1.0 / 100;
    m.costUSD += 0.0 / 100;
    expected["2025-12-12"]["m"] = m;
    UsageTotals cursor = emptyTotals();
    cursor.inputTokens = 10;
    cursor.outputTokens = 20;
    cursor.cacheWriteTokens = 30;
    cursor.cacheReadTokens = 40;
    cursor.costUSD = 2.5;
    expected["2025-12-12"]["cursor"] = cursor;
    expected["2025-12-12"]["bare"] = emptyTotals();
    expected["2025-12-12"]["nulls"] = emptyTotals();
    EXPECT_EQ(result.days, expected);
}

TEST(CursorClientTest, DisplayListWinsOverTheRawList) {
    Json body = {{"usageEventsDisplay", Json::array({eventAt(kNow - 1)})},
                 {"usageEvents", Json::array({eventAt(kNow - 1), eventAt(kNow - 1)})}};
    FakeService service([&](int) { return ok(body); });
    auto result = run(service);
    ASSERT_EQ(result.days.size(), 1u);
    EXPECT_EQ(result.days.begin()->second.at("m").inputTokens, 1);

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
        FakeService service([](int) { return ok(Json::object()); });
        run(service, c.pasted);
        ASSERT_EQ(service.requests.size(), 1u);
        EXPECT_EQ(service.requests[0].headers.at("Cookie"),
                  std::string("WorkosCursorSessionToken=") + c.sent);
    }
}

TEST(CursorClientTest, CookieWithALineBreakInsideIsAnErrorWithoutARequest) {
    for (const char* cookie : {"ab\ncd", "ab\r\ncd", "ab\rcd"}) {
        FakeService service([](int) { return ok(Json::object()); });
        EXPECT_EQ(run(service, cookie).status, CursorStatus::Error);
        EXPECT_TRUE(service.requests.empty());
    }
}

TEST(CursorClientTest, AThrowingFetchIsAnError) {
    auto result = fetchCursorUsage(
        "tok", [](const HttpRequest&) -> Result<HttpResponse> { throw std::bad_alloc(); },
        [] { return kNow; }, 95, kOrigin);
    EXPECT_EQ(result.status, CursorStatus::Error);
}

} // namespace
} // namespace zelk::core
