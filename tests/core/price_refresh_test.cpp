#include "../support/price_fixture.hpp"
#include "zelk/core/date_key.hpp"
#include "zelk/core/price_refresh.hpp"
#include "zelk/core/prices.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zelk::core {
namespace {

using testing::fixturePricedRequests;
using testing::request;

constexpr const char* kUrl = "https://prices.example/BerriAI/litellm/main/prices.json";
constexpr double kHour = 3'600'000;
constexpr double kDay = 24 * kHour;
constexpr double kStart = 1'765'700'000'000; // 2025-12-14T08:13:20Z

const std::string& fixture() {
    static const std::string text =
        testing::readPriceFixture(std::string(ZELK_TEST_FIXTURES) + "/litellm_prices.json");
    return text;
}

// Serves canned answers and records every request.
class FakeEndpoint {
public:
    Result<HttpResponse> operator()(const HttpRequest& request) {
        requests.push_back(request);
        if (!refusal.empty()) {
            return Error{refusal};
        }
        return HttpResponse{status, body};
    }

    int status = 200;
    std::string body = fixture();
    std::string refusal; // non-empty: the request cannot be made
    std::vector<HttpRequest> requests;
};

// What a data folder holds between runs.
struct Disk {
    std::optional<std::string> file;
    std::vector<std::string> setAside;
    PriceChecks checks;
    int saves = 0;
};

class PriceRefreshTest : public ::testing::Test {
protected:
    void SetUp() override { setPriceCatalogue(nullptr); }
    void TearDown() override { setPriceCatalogue(nullptr); }

    PriceCatalogueStore store() {
        PriceCatalogueStore s;
        s.load = [this]() -> Result<std::optional<std::string>> { return disk.file; };
        s.save = [this](const std::string& text) -> Result<void> {
            disk.file = text;
            ++disk.saves;
            return {};
        };
        s.setAside = [this]() -> Result<std::string> {
            disk.setAside.push_back(*disk.file);
            disk.file.reset();
            return std::string("prices.json.corrupt-1");
        };
        s.loadChecks = [this] { return disk.checks; };
        s.saveChecks = [this](const PriceChecks& checks) { disk.checks = checks; };
        return s;
    }

    // A refresher as a fresh start of the program would make it.
    std::unique_ptr<PriceCatalogueRefresher> launch() {
        setPriceCatalogue(nullptr);
        return std::make_unique<PriceCatalogueRefresher>(
            [this](const HttpRequest& r) { return endpoint(r); }, [this] { return now; }, kUrl,
            store(), [this](const std::string& line) { logLines.push_back(line); });
    }

    static void expectFixturePrices() {
        for (const auto& c : fixturePricedRequests()) {
            SCOPED_TRACE(c.what);
            const auto cost = eventCost(c.event);
            ASSERT_EQ(cost.has_value(), c.cost.has_value());
            if (c.cost) {
                EXPECT_DOUBLE_EQ(*cost, *c.cost);
            }
        }
    }

    FakeEndpoint endpoint;
    Disk disk;
    double now = kStart;
    std::vector<std::string> logLines;
};

TEST_F(PriceRefreshTest, TheDownloadedCatalogueCostsEveryModelAsWorkedOutByHand) {
    auto r = launch();
    ASSERT_TRUE(r->refresh());
    ASSERT_EQ(endpoint.requests.size(), 1u);
    EXPECT_EQ(endpoint.requests[0].method, "GET");
    EXPECT_EQ(endpoint.requests[0].url, kUrl);
    EXPECT_TRUE(endpoint.requests[0].headers.empty());
    EXPECT_EQ(endpoint.requests[0].maxBodyBytes, kMaxCatalogueBytes);
    expectFixturePrices();
    // Models the download does not list keep their built-in prices.
    EXPECT_EQ(eventCost(request("claude-opus-4-8", 1000, 0, 0, std::nullopt, 0)),
              builtinPriceCatalogue().at("claude-opus-4-8").input_cost_per_token.value() * 1000);
}

TEST_F(PriceRefreshTest, ARestartWithoutNetworkKeepsTheDownloadedPrices) {
    ASSERT_TRUE(launch()->refresh());
    ASSERT_TRUE(disk.file);

    now += kHour;
    endpoint.refusal = "request refused: no network";
    auto restarted = launch();
    restarted->start();
    expectFixturePrices();
    // Within the day nothing is asked; the next day's failure leaves the prices alone.
    EXPECT_TRUE(restarted->refresh());
    EXPECT_EQ(endpoint.requests.size(), 1u);
    now += kDay;
    EXPECT_FALSE(restarted->refresh());
    EXPECT_EQ(endpoint.requests.size(), 2u);
    expectFixturePrices();
}

TEST_F(PriceRefreshTest, OneDownloadADayTenMinutesBetweenFailedOnesAndAlwaysWhenForced) {
    auto r = launch();
    EXPECT_TRUE(r->refresh());
    now += kDay - 1;
    EXPECT_TRUE(r->refresh());
    EXPECT_EQ(endpoint.requests.size(), 1u);
    now += 1;
    EXPECT_TRUE(r->refresh());
    EXPECT_EQ(endpoint.requests.size(), 2u);
    EXPECT_TRUE(r->refresh(true));
    EXPECT_EQ(endpoint.requests.size(), 3u);

    now += kDay;
    endpoint.status = 503;
    EXPECT_FALSE(r->refresh());
    now += kPriceRetrySpacingMs - 1;
    EXPECT_FALSE(r->refresh());
    EXPECT_EQ(endpoint.requests.size(), 4u);
    now += 1;
    endpoint.status = 200;
    EXPECT_TRUE(r->refresh());
    EXPECT_EQ(endpoint.requests.size(), 5u);

    // A clock set back by a year makes a download due, not a year away.
    now -= 365 * kDay;
    EXPECT_TRUE(r->refresh());
    EXPECT_EQ(endpoint.requests.size(), 6u);
}

TEST_F(PriceRefreshTest, FailedDownloadsLeaveEveryPriceAsItWasAndSayWhy) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string refusal;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"refused", 200, "", "request to x failed: Couldn't resolve host name",
         "request to x failed: Couldn't resolve host name"},
        {"status 404", 404, fixture(), "", "the price list answered with HTTP status 404"},
        {"not JSON", 200, "<html>gateway</html>", "", "the price list is not JSON"},
        {"array", 200, "[]", "", "the price list is not a JSON object"},
        {"no chat model", 200, R"({"m":{"mode":"embedding","input_cost_per_token":1}})", "",
         "the price list holds no priced model"},
        {"too deep", 200, std::string(40, '[') + std::string(40, ']'), "",
         "the price list nests deeper than 32 levels"},
        {"too large", 200, std::string(kMaxCatalogueBytes + 1, ' '), "",
         "the price list is larger than 32 MiB (33554433 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        disk = {};
        logLines.clear();
        endpoint.status = c.status;
        endpoint.body = c.body;
        endpoint.refusal = c.refusal;
        auto r = launch();
        EXPECT_FALSE(r->refresh());
        EXPECT_EQ(*currentPriceCatalogue(), builtinPriceCatalogue());
        EXPECT_FALSE(disk.file);
        EXPECT_EQ(disk.checks.lastError, c.reason);
        EXPECT_EQ(logLines, std::vector<std::string>{
                                std::string("zelk: can't reach the price list: ") + c.reason});
        EXPECT_EQ(r->status().source, "builtin");
    }
}

TEST_F(PriceRefreshTest, EachCauseOfFailureIsLoggedOnce) {
    auto r = launch();
    endpoint.refusal = "no network";
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(r->refresh(true));
    }
    endpoint.refusal.clear();
    endpoint.status = 500;
    EXPECT_FALSE(r->refresh(true));
    EXPECT_FALSE(r->refresh(true));
    endpoint.status = 200;
    EXPECT_TRUE(r->refresh(true));
    endpoint.status = 500;
    EXPECT_FALSE(r->refresh(true)); // the same cause again after a success
    EXPECT_EQ(logLines, (std::vector<std::string>{
                            "zelk: can't reach the price list: no network",
                            "zelk: can't reach the price list: the price list answered with "
                            "HTTP status 500",
                            "zelk: can't reach the price list: the price list answered with "
                            "HTTP status 500"}));
}

TEST_F(PriceRefreshTest, AWeekOfFailuresIsReportedWithItsReasonAcrossRestarts) {
    ASSERT_TRUE(launch()->refresh());
    const DateKey downloaded = toDateKey(now);
    endpoint.refusal = "no network";

    now += kDay;
    const double firstFailure = now;
    auto r = launch();
    EXPECT_FALSE(r->refresh());
    EXPECT_EQ(r->status(), (PriceStatus{"download", downloaded, kUrl, ""}));

    // Restarted every day, still failing: the week counts from the first failure.
    now = firstFailure + kPriceProblemAfterMs - 1;
    r = launch();
    EXPECT_FALSE(r->refresh());
    EXPECT_EQ(r->status().problem, "");
    now += 1;
    EXPECT_EQ(r->status(), (PriceStatus{"download", downloaded, kUrl, "no network"}));

    endpoint.refusal.clear();
    EXPECT_TRUE(r->refresh(true));
    EXPECT_EQ(r->status(), (PriceStatus{"download", toDateKey(now), kUrl, ""}));
}

TEST_F(PriceRefreshTest, TheSavedCatalogueIsWrittenOnlyWhenPricesChange) {
    auto r = launch();
    ASSERT_TRUE(r->refresh());
    EXPECT_EQ(disk.saves, 1);
    now += kDay;
    ASSERT_TRUE(r->refresh());
    EXPECT_EQ(disk.saves, 1);
    EXPECT_EQ(disk.checks.lastSuccessMs, now);

    // A later list without a model keeps its last price; a changed price is written.
    endpoint.body = R"({"command-r-plus": {"litellm_provider": "cohere_chat", "mode": "chat",
                        "input_cost_per_token": 3e-06, "output_cost_per_token": 1.2e-05}})";
    now += kDay;
    ASSERT_TRUE(r->refresh());
    EXPECT_EQ(disk.saves, 2);
    EXPECT_EQ(eventCost(request("command-r-plus", 1000, 0, 0, std::nullopt, 0)), 1000 * 3e-06);
    EXPECT_DOUBLE_EQ(*eventCost(request("fixture-two-tier", 272001, 0, 0, std::nullopt, 0)),
                     1.088004);
    auto restarted = launch();
    restarted->start();
    EXPECT_EQ(eventCost(request("command-r-plus", 1000, 0, 0, std::nullopt, 0)), 1000 * 3e-06);
}

TEST_F(PriceRefreshTest, ACorruptSavedCatalogueIsKeptAsideAndTheBuiltInTableUsed) {
    for (const std::string saved : {"{\"claude-sonnet-4-5\": {\"input_cost_per", "[1, 2]", ""}) {
        SCOPED_TRACE(saved);
        disk = {};
        logLines.clear();
        disk.file = saved;
        auto r = launch();
        r->start();
        EXPECT_EQ(*currentPriceCatalogue(), builtinPriceCatalogue());
        EXPECT_EQ(disk.setAside, std::vector<std::string>{saved});
        EXPECT_FALSE(disk.file);
        ASSERT_EQ(logLines.size(), 1u);
        EXPECT_NE(logLines[0].find("kept aside as prices.json.corrupt-1"), std::string::npos)
            << logLines[0];
        EXPECT_EQ(r->status().source, "builtin");
        // The next download goes through as usual.
        EXPECT_TRUE(r->refresh());
        expectFixturePrices();
    }
}

TEST_F(PriceRefreshTest, TheBuiltInStatusNamesTheSnapshot) {
    auto r = launch();
    r->start();
    const PriceStatus status = r->status();
    EXPECT_EQ(status.source, "builtin");
    EXPECT_EQ(status.updated, "2026-12-16");
    EXPECT_EQ(status.origin, "00035b69f416be24e2e323c13198d9b7d2d1bdf9");
    EXPECT_EQ(status.problem, "");
}

TEST_F(PriceRefreshTest, AThrowingFetchIsAFailure) {
    PriceCatalogueRefresher r(
        [](const HttpRequest&) -> Result<HttpResponse> { throw std::runtime_error("boom"); },
        [] { return 5.0; }, kUrl, {}, [](const std::string&) {});
    EXPECT_FALSE(r.refresh());
    EXPECT_EQ(*currentPriceCatalogue(), builtinPriceCatalogue());
}

TEST(PriceChecksJson, RoundTripsAndReadsLeniently) {
    const PriceChecks checks{1.5, 2, 3, "no network"};
    EXPECT_EQ(priceChecksFromJson(toJson(checks)), checks);
    EXPECT_EQ(priceChecksFromJson(Json::parse(R"({"lastSuccessMs":"x","lastError":4})")),
              PriceChecks{});
    EXPECT_EQ(priceChecksFromJson(Json()), PriceChecks{});
}

} // namespace
} // namespace zelk::core
