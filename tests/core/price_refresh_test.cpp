#include "zelk/core/price_refresh.hpp"
#include "zelk/core/prices.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zelk::core {
namespace {

constexpr const char* kUrl = "https://prices.example/api/models";

// Serves canned answers and records every request.
class FakeEndpoint {
public:
    Result<HttpResponse> operator()(const HttpRequest& request) {
        requests.push_back(request);
        if (failNext) {
            failNext = false;
            return Error{"connection refused"};
        }
        return HttpResponse{status, body};
    }

    int status = 200;
    std::string body = R"({"data":[]})";
    bool failNext = false;
    std::vector<HttpRequest> requests;
};

class PriceRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        setPriceCatalogue(std::make_shared<PriceCatalogue>(builtinPriceCatalogue()));
    }
    void TearDown() override {
        setPriceCatalogue(std::make_shared<PriceCatalogue>(builtinPriceCatalogue()));
    }

    PriceCatalogueRefresher refresher() {
        return PriceCatalogueRefresher(
            [this](const HttpRequest& request) { return endpoint(request); },
            [this] { return now; }, kUrl);
    }

    // Only the members the catalogue sets: the exact doubles the refresh must compute.
    static ModelPrice price(std::string provider, std::optional<double> input,
                            std::optional<double> output, std::optional<double> cacheWrite,
                            std::optional<double> cacheRead) {
        ModelPrice p;
        p.provider = std::move(provider);
        p.input_cost_per_token = input;
        p.output_cost_per_token = output;
        p.cache_creation_input_token_cost = cacheWrite;
        p.cache_read_input_token_cost = cacheRead;
        return p;
    }

    static std::optional<ModelPrice> entry(const std::string& id) {
        auto table = currentPriceCatalogue();
        auto found = table->find(id);
        if (found == table->end()) {
            return std::nullopt;
        }
        return found->second;
    }

    FakeEndpoint endpoint;
    double now = 1'000; // a clock that starts near 0 must still download at first
};

TEST_F(PriceRefreshTest, RequestIsAPlainGetOfTheUrl) {
    auto r = refresher();
    EXPECT_TRUE(r.refresh());
    ASSERT_EQ(endpoint.requests.size(), 1u);
    EXPECT_EQ(endpoint.requests[0].method, "GET");
    EXPECT_EQ(endpoint.requests[0].url, kUrl);
    EXPECT_TRUE(endpoint.requests[0].headers.empty());
    EXPECT_TRUE(endpoint.requests[0].body.empty());
}

TEST_F(PriceRefreshTest, SuccessOpensA600SecondWindowFromTheStartOfTheCall) {
    auto r = refresher();
    EXPECT_TRUE(r.refresh());
    now += 60'000;
    EXPECT_TRUE(r.refresh());
    now += 539'999; // 599.999 s after the success
    EXPECT_TRUE(r.refresh());
    EXPECT_EQ(endpoint.requests.size(), 1u);
    now += 1; // 600 s
    EXPECT_TRUE(r.refresh());
    EXPECT_EQ(endpoint.requests.size(), 2u);
}

TEST_F(PriceRefreshTest, ForceSkipsTheWindow) {
    auto r = refresher();
    EXPECT_TRUE(r.refresh());
    EXPECT_TRUE(r.refresh(true));
    EXPECT_EQ(endpoint.requests.size(), 2u);
}

TEST_F(PriceRefreshTest, FailureNeverStartsTheWindow) {
    auto r = refresher();
    endpoint.failNext = true;
    EXPECT_FALSE(r.refresh());
    now += 60'000;
    EXPECT_TRUE(r.refresh());
    EXPECT_EQ(endpoint.requests.size(), 2u);
}

TEST_F(PriceRefreshTest, FailedAnswersLeaveEveryPriceAsItWas) {
    struct Case {
        const char* name;
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"status 404", 404, R"({"data":[{"id":"m","inputPricePer1M":1}]})"},
        {"status 500", 500, R"({"data":[]})"},
        {"status 199", 199, R"({"data":[]})"},
        {"not JSON", 200, "<html>gateway</html>"},
        {"empty body", 200, ""},
        {"no data", 200, R"({"models":[]})"},
        {"data not an array", 200, R"({"data":{"id":"m"}})"},
        {"null", 200, "null"},
        {"array", 200, R"([{"id":"m"}])"},
        {"id not text", 200, R"({"data":[{"id":"m","inputPricePer1M":1},{"id":7}]})"},
        {"provider not text", 200,
         R"({"data":[{"id":"m","inputPricePer1M":1},{"id":"n","provider":3}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const auto before = currentPriceCatalogue();
        endpoint.status = c.status;
        endpoint.body = c.body;
        auto r = refresher();
        EXPECT_FALSE(r.refresh());
        EXPECT_EQ(currentPriceCatalogue(), before) << "table in use replaced";
        EXPECT_FALSE(entry("m"));
        // The window did not start: the next call downloads again.
        endpoint.requests.clear();
        r.refresh();
        EXPECT_EQ(endpoint.requests.size(), 1u);
    }
    // A transport failure too.
    SetUp();
    endpoint.status = 200;
    endpoint.failNext = true;
    const auto before = currentPriceCatalogue();
    auto r = refresher();
    EXPECT_FALSE(r.refresh());
    EXPECT_EQ(currentPriceCatalogue(), before);
}

TEST_F(PriceRefreshTest, EmptyDataSucceedsWithAnIdenticalCopy) {
    auto before = currentPriceCatalogue();
    auto r = refresher();
    EXPECT_TRUE(r.refresh());
    EXPECT_EQ(*currentPriceCatalogue(), *before);
    now += 1;
    EXPECT_TRUE(r.refresh());
    EXPECT_EQ(endpoint.requests.size(), 1u);
}

TEST_F(PriceRefreshTest, EntriesArePricedByProvider) {
    endpoint.body = R"({"data":[
        {"id":"anthropic/claude-x","provider":"Anthropic","inputPricePer1M":3,"outputPricePer1M":15},
        {"id":"gpt-x","inputPricePer1M":1.25,"outputPricePer1M":10},
        {"id":"gpt-empty-provider","provider":"","inputPricePer1M":2,"outputPricePer1M":null},
        {"id":"gemini-x","provider":"google","inputPricePer1M":0.3,"outputPricePer1M":2.5},
        {"id":"free-input","provider":"anthropic","outputPricePer1M":4},
        {"id":"", "inputPricePer1M":9},
        {"inputPricePer1M":9},
        {"id":null,"inputPricePer1M":9},
        42, "text", null, ["id"]
    ]})";
    auto r = refresher();
    ASSERT_TRUE(r.refresh());

    const double in3 = 3.0 / 1'000'000;
    EXPECT_EQ(entry("anthropic/claude-x"),
              price("anthropic", in3, 15.0 / 1'000'000, in3 * 1.25, in3 * 0.1));
    EXPECT_EQ(entry("claude-x"), entry("anthropic/claude-x"));
    const double in125 = 1.25 / 1'000'000;
    EXPECT_EQ(entry("gpt-x"), price("openai", in125, 10.0 / 1'000'000, std::nullopt, in125 * 0.5));
    const double in2 = 2.0 / 1'000'000;
    EXPECT_EQ(entry("gpt-empty-provider"), price("openai", in2, 0.0, std::nullopt, in2 * 0.5));
    EXPECT_EQ(entry("gemini-x"),
              price("google", 0.3 / 1'000'000, 2.5 / 1'000'000, std::nullopt, std::nullopt));
    EXPECT_EQ(entry("free-input"), price("anthropic", 0.0, 4.0 / 1'000'000, 0.0, 0.0));
    EXPECT_FALSE(entry(""));
}

TEST_F(PriceRefreshTest, LaterElementsWinAndOnlyTheFirstPrefixIsDropped) {
    struct Case {
        const char* body;
        double gpt5Input; // per million
    };
    const std::vector<Case> cases = {
        {R"({"data":[{"id":"openai/gpt-5","inputPricePer1M":1},{"id":"gpt-5","inputPricePer1M":2}]})",
         2},
        {R"({"data":[{"id":"gpt-5","inputPricePer1M":2},{"id":"openai/gpt-5","inputPricePer1M":1}]})",
         1},
        {R"({"data":[{"id":"openai/gpt-5","inputPricePer1M":1},{"id":"azure/gpt-5","inputPricePer1M":3}]})",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        SetUp();
        endpoint.body = c.body;
        auto r = refresher();
        ASSERT_TRUE(r.refresh());
        EXPECT_EQ(entry("gpt-5")->input_cost_per_token, c.gpt5Input / 1'000'000);
    }

    SetUp();
    endpoint.body = R"({"data":[{"id":"a/b/c","inputPricePer1M":1}]})";
    auto r = refresher();
    ASSERT_TRUE(r.refresh());
    EXPECT_TRUE(entry("a/b/c"));
    EXPECT_TRUE(entry("b/c"));
    EXPECT_FALSE(entry("c"));
}

TEST_F(PriceRefreshTest, EntriesAreReplacedWholeAndNeverRemoved) {
    ASSERT_TRUE(entry("claude-sonnet-4-5"));
    ASSERT_TRUE(entry("claude-sonnet-4-5")->cache_creation_input_token_cost);
    endpoint.body = R"({"data":[
        {"id":"claude-sonnet-4-5","provider":"google","inputPricePer1M":1,"outputPricePer1M":2},
        {"id":"only-in-first","inputPricePer1M":5}]})";
    auto r = refresher();
    ASSERT_TRUE(r.refresh());
    EXPECT_EQ(entry("claude-sonnet-4-5"),
              price("google", 1.0 / 1'000'000, 2.0 / 1'000'000, std::nullopt, std::nullopt));

    now += 600'000;
    endpoint.body = R"({"data":[{"id":"only-in-second","inputPricePer1M":6}]})";
    ASSERT_TRUE(r.refresh());
    EXPECT_TRUE(entry("only-in-first"));
    EXPECT_TRUE(entry("only-in-second"));
    EXPECT_EQ(entry("claude-sonnet-4-5")->provider, "google");
    // Built-in entries the downloads never named stay.
    EXPECT_EQ(entry("claude-haiku-4-5"), builtinPriceCatalogue().at("claude-haiku-4-5"));
}

TEST_F(PriceRefreshTest, APriceThatIsNoNumberSkipsOnlyItsElement) {
    endpoint.body = R"({"data":[
        {"id":"claude-haiku-4-5","provider":"anthropic","inputPricePer1M":"3"},
        {"id":"m","outputPricePer1M":true},
        {"id":"n","inputPricePer1M":1}]})";
    auto r = refresher();
    ASSERT_TRUE(r.refresh());
    EXPECT_EQ(entry("claude-haiku-4-5"), builtinPriceCatalogue().at("claude-haiku-4-5"));
    EXPECT_FALSE(entry("m"));
    EXPECT_TRUE(entry("n"));
}

TEST_F(PriceRefreshTest, BodyIsReadAsUtf8WithAByteOrderMark) {
    endpoint.body = "\xEF\xBB\xBF{\"data\":[{\"id\":\"bom\",\"inputPricePer1M\":1}]}";
    auto r = refresher();
    EXPECT_TRUE(r.refresh());
    EXPECT_TRUE(entry("bom"));
}

TEST_F(PriceRefreshTest, AThrowingFetchIsAFailure) {
    PriceCatalogueRefresher r(
        [](const HttpRequest&) -> Result<HttpResponse> { throw std::runtime_error("boom"); },
        [] { return 5.0; }, kUrl);
    EXPECT_FALSE(r.refresh());
}

} // namespace
} // namespace zelk::core
