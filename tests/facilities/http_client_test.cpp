// The HTTP client, the price refresh and the Cursor client against real loopback servers.

#include "../support/price_fixture.hpp"
#include "../support/temp_dir.hpp"
#include "zelk/core/cursor_client.hpp"
#include "zelk/core/date_key.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/price_refresh.hpp"
#include "zelk/core/prices.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/engine/price_files.hpp"
#include "zelk/engine/settings.hpp"
#include "zelk/facilities/http_client.hpp"

#include <arpa/inet.h>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zelk::facilities {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::HttpRequest;
using core::Json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kUsagePath = "/api/dashboard/get-filtered-usage-events";
constexpr double kNow = 1'765'700'000'000; // 2025-12-14T08:13:20Z

struct Seen {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
};

// An HTTP server on a loopback address for the life of the object; records requests.
class LoopbackServer {
public:
    // Takes any free port, so tests can run side by side. The server loop runs on its own thread,
    // and the constructor waits for it, so that both the first request and the stop() in the
    // destructor meet a running server.
    explicit LoopbackServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
        port_ = server.bind_to_any_port(host_);
        // A non-fatal check, because the ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_GT(port_, 0) << "cannot bind " << host_;
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // stop() makes listen_after_bind() return, and without that join() would wait for ever.
    // Joining here also ends the thread before the members it uses are destroyed.
    ~LoopbackServer() {
        server.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string origin() const { return "http://" + host_ + ":" + std::to_string(port_); }

    // Wraps a handler so that every request it serves is recorded first.
    httplib::Server::Handler recording(httplib::Server::Handler handler) {
        return [this, handler](const httplib::Request& req, httplib::Response& res) {
            {
                // Handlers run on the server's threads while the test reads the list from its own.
                // The block releases the lock before the handler runs, so a slow handler does not
                // hold up seen().
                std::lock_guard lock(mutex_);
                seen_.push_back(Seen{req.method, req.path, req.headers, req.body});
            }
            handler(req, res);
        };
    }

    // Returns a copy, so the caller can walk through it while further requests arrive.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Tests add their routes after construction but before the first request, since the server's
    // threads look up the same routes. A request for a path without a route gets a 404 and is not
    // recorded.
    httplib::Server server;

private:
    std::string host_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Each rule comes from a full origin, port included, so another server on the same address stays
// outside the scope unless it is listed. The origins must be well formed, as the rule is
// dereferenced unchecked.
core::HttpScope scopeFor(std::initializer_list<const LoopbackServer*> servers) {
    std::vector<core::HttpScopeRule> rules;
    for (const auto* server : servers) {
        rules.push_back(*core::HttpScope::ruleFromOrigin(server->origin(), false));
    }
    return core::HttpScope(std::move(rules));
}

// The first server plays the Cursor service: the only one a Cookie header may go to.
HttpClient clientFor(std::initializer_list<const LoopbackServer*> servers,
                     std::chrono::milliseconds timeLimit = 10s) {
    // The list must not be empty, because its first entry is read for the cookie scope. The order
    // of the arguments therefore matters: servers after the first can be reached but get no
    // cookie.
    return HttpClient(
        HttpClientOptions{scopeFor(servers), timeLimit, 10, scopeFor({*servers.begin()})});
}

// Fixes the clock at kNow, so that the dates in the request bodies can be compared as exact text.
// No pause is passed, so the client's default applies.
core::CursorFetchResult fetchCursor(const HttpClient& client, const LoopbackServer& server,
                                    std::string_view cookie = "tok") {
    return core::fetchCursorUsage(
        cookie, client.fetchFunction(), [] { return kNow; }, 95, server.origin());
}

// The total is a Json value so that it can be a number, a text or null; null leaves the member
// out. Each event counts 2 input tokens and 1 cent.
Json usagePage(std::size_t events, Json total) {
    Json list = Json::array();
    for (std::size_t i = 0; i < events; ++i) {
        // Text timestamps, as the service sometimes sends them.
        list.push_back({{"timestamp", std::to_string(static_cast<long long>(kNow) - 3'600'000)},
                        {"model", "gpt-5"},
                        {"tokenUsage", {{"inputTokens", 2}, {"totalCents", 1}}}});
    }
    Json body = {{"usageEventsDisplay", list}};
    if (!total.is_null()) {
        body["totalUsageEventsCount"] = total;
    }
    return body;
}

// The marker keeps a missing header apart from one that was sent empty, which would give an empty
// string. httplib compares header names without regard to case.
std::string header(const Seen& seen, const std::string& name) {
    auto found = seen.headers.find(name);
    return found == seen.headers.end() ? "<absent>" : found->second;
}

// ---- the Cursor client over HTTP ----

TEST(CursorOverHttpTest, PagesUntilTheStopRuleWithExactHeadersAndBodies) {
    // Only the usage path has a route. The client's requests for teams and the summary get a 404
    // here and leave no record, so seen() holds nothing but pages of events.
    LoopbackServer server;
    server.server.Post(
        kUsagePath, server.recording([](const httplib::Request& req, httplib::Response& res) {
            int page = Json::parse(req.body).at("page").get<int>();
            // 300, 300, 300, ... with a count of 650 given as text.
            res.set_content(usagePage(page <= 3 ? 300 : 0, "650").dump(), "application/json");
        }));
    auto client = clientFor({&server});
    // The blanks and the line feed around the cookie are trimmed before sending: the header
    // checked below carries the bare "tok-123".
    auto result = fetchCursor(client, server, "  tok-123\n");
    ASSERT_EQ(result.status, core::CursorStatus::Ok);
    auto seen = server.seen();
    // After pages of 300, 600 and 900 events in total, the count of 650 is reached and paging
    // ends. The server would answer a fourth page with an empty list, but that page is not
    // requested.
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].path, kUsagePath);
        EXPECT_EQ(header(seen[i], "Cookie"), "WorkosCursorSessionToken=tok-123");
        EXPECT_EQ(header(seen[i], "Origin"), server.origin());
        EXPECT_EQ(header(seen[i], "Referer"), server.origin() + "/dashboard");
        EXPECT_EQ(header(seen[i], "Content-Type"), "application/json");
        // curl can add these two headers of its own accord, hence the check that they are missing.
        EXPECT_EQ(header(seen[i], "Expect"), "<absent>");
        EXPECT_EQ(header(seen[i], "Accept-Encoding"), "<absent>");
        // The window is 95 days: 1765700000000 - 95 * 86400000 = 1757492000000. The two dates go
        // out as text, while the team, page and page size are numbers.
        EXPECT_EQ(seen[i].body, "{\"teamId\":0,\"startDate\":\"1757492000000\",\"endDate\":"
                                "\"1765700000000\",\"page\":" +
                                    std::to_string(i + 1) + ",\"pageSize\":300}");
    }
    double tokens = 0;
    double cost = 0;
    // Summed over all days, because the date an event falls on may depend on the time zone, which
    // this test leaves alone.
    for (const auto& [date, models] : result.days) {
        tokens += models.at("gpt-5").inputTokens;
        cost += models.at("gpt-5").costUSD;
    }
    // All 900 events that were read count, not just the announced 650. At one cent each they cost
    // 9 dollars, compared with a tolerance because adding 0.01 so often gathers rounding errors.
    EXPECT_EQ(tokens, 900 * 2);
    EXPECT_NEAR(cost, 9.0, 1e-9);
}

// The status code alone does not decide the result. An answer of 200 can be "ok", "blocked" or
// "unsupported", depending on whether it brings an event list, a web page or JSON without that
// list. An empty list without a count is still "ok", and of the failing codes here just 401 gives
// "unauthorized".
TEST(CursorOverHttpTest, StatusOfEachAnswer) {
    struct Case {
        int status;
        std::string body;
        const char* contentType;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {401, "{}", "application/json", "unauthorized"},
        {403, "forbidden", "text/plain", "error"},
        {500, "{}", "application/json", "error"},
        {204, "", "text/plain", "error"},
        {200, "<!DOCTYPE html><html><body>Log in</body></html>", "text/html", "blocked"},
        {200, "{}", "application/json", "unsupported"},
        {200, "{\"usageEventsDisplay\":[]}", "application/json", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        LoopbackServer server;
        server.server.Post(kUsagePath, [&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            // Without set_content() the 204 goes out with neither a body nor a content type.
            if (!c.body.empty()) {
                res.set_content(c.body, c.contentType);
            }
        });
        auto client = clientFor({&server});
        EXPECT_EQ(core::toText(fetchCursor(client, server).status), c.expected);
    }
}

TEST(CursorOverHttpTest, ACookieWithALineBreakIsAnErrorAndNothingIsSent) {
    LoopbackServer server;
    server.server.Post(kUsagePath,
                       server.recording([](const httplib::Request&, httplib::Response& res) {
                           res.set_content("{}", "application/json");
                       }));
    auto client = clientFor({&server});
    // The break lies inside the cookie, where trimming does not reach it. Sent as it is, it would
    // end the Cookie line and begin a header named X-Injected.
    EXPECT_EQ(fetchCursor(client, server, "tok\nX-Injected: 1").status, core::CursorStatus::Error);
    EXPECT_TRUE(server.seen().empty());
}

TEST(CursorOverHttpTest, ARedirectOffTheAllowListCannotCarryTheCookie) {
    LoopbackServer allowed;
    LoopbackServer otherPort;
    LoopbackServer otherAddress("127.0.0.2");
    const auto steal = [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    };
    // Both methods need a route, because a 302 turns the POST into a GET while a 307 repeats it as
    // a POST. Either way a request that got through would be recorded.
    for (auto* target : {&otherPort, &otherAddress}) {
        target->server.Post("/steal", target->recording(steal));
        target->server.Get("/steal", target->recording(steal));
    }
    // Each target departs from the allowed origin in its own way: by host name and port, by port
    // alone, or by address and port. The name localhost leads to the same machine, yet it has no
    // rule of its own.
    const std::vector<std::string> targets = {
        "http://localhost:" + std::to_string(otherPort.port()) + "/steal",
        otherPort.origin() + "/steal",
        otherAddress.origin() + "/steal",
    };
    for (const auto& target : targets) {
        for (int status : {302, 307}) {
            SCOPED_TRACE(target + " via " + std::to_string(status));
            LoopbackServer server;
            server.server.Post(kUsagePath, [&](const httplib::Request&, httplib::Response& res) {
                res.set_redirect(target, status);
            });
            auto client = clientFor({&server});
            EXPECT_EQ(fetchCursor(client, server, "secret-cookie").status,
                      core::CursorStatus::Error);

            // The Cursor client reports just a status, so the same redirect is fetched directly to
            // see the error text: it must name the allow-list and must not quote the cookie.
            HttpRequest request{"POST",
                                server.origin() + kUsagePath,
                                {{"Cookie", "WorkosCursorSessionToken=secret-cookie"}},
                                "{}"};
            auto response = client.fetch(request);
            ASSERT_FALSE(response);
            EXPECT_THAT(response.error().message, HasSubstr("allow-list"));
            EXPECT_THAT(response.error().message, Not(HasSubstr("secret-cookie")));
        }
    }
    // Checked once after all six combinations of target and status, so one request that slipped
    // through in any of them fails here.
    EXPECT_TRUE(otherPort.seen().empty());
    EXPECT_TRUE(otherAddress.seen().empty());
}

TEST(CursorOverHttpTest, TheCookieGoesOnlyToTheCursorHostAndNeverPastARedirectAway) {
    LoopbackServer cursor;
    LoopbackServer catalogue; // allowed, but no Cursor host
    // Sends the received Cookie back as the body, with "-" for none, so the client's answer shows
    // what reached the last server of a redirect chain.
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
        auto cookie = req.headers.find("Cookie");
        res.set_content(cookie == req.headers.end() ? "-" : cookie->second, "text/plain");
    };
    cursor.server.Get("/echo", cursor.recording(echo));
    // The relative target stays on the same host, so this redirect keeps the cookie.
    cursor.server.Get("/stay", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/echo", 302);
    });
    cursor.server.Get("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(catalogue.origin() + "/echo", 302);
    });
    // Leads from the Cursor host to the catalogue and from there back again. The cookie dropped at
    // the first hop must not return, although the last host would be entitled to it.
    cursor.server.Get("/away-and-back", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(catalogue.origin() + "/back", 307);
    });
    catalogue.server.Get("/echo", catalogue.recording(echo));
    catalogue.server.Get("/back", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(cursor.origin() + "/echo", 307);
    });
    // Both servers are in the allow-list, but the cookie scope holds just the first one.
    auto client = clientFor({&cursor, &catalogue});
    const std::map<std::string, std::string> cookie = {
        {"Cookie", "WorkosCursorSessionToken=secret-cookie"}};
    const struct {
        std::string url;
        const char* arrives;
    } cases[] = {
        {cursor.origin() + "/echo", "WorkosCursorSessionToken=secret-cookie"},
        {cursor.origin() + "/stay", "WorkosCursorSessionToken=secret-cookie"},
        {catalogue.origin() + "/echo", "-"},
        {cursor.origin() + "/away", "-"},
        {cursor.origin() + "/away-and-back", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto answer = client.fetch({"GET", c.url, cookie, ""});
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(answer->body, c.arrives);
    }
    // Looks at the requests as the catalogue saw them: the direct one and the one that came
    // through "/away".
    for (const Seen& seen : catalogue.seen()) {
        EXPECT_EQ(header(seen, "Cookie"), "<absent>");
    }
}

TEST(HttpClientTest, AnswersAreCappedEvenWhenTheRequestSetsNoCap) {
    LoopbackServer server;
    // With the length announced in Content-Length, the answer can be refused before its body is
    // read.
    server.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'x'), "text/plain");
    });
    // No Content-Length: the cap stops the transfer midway.
    server.server.Get("/streamed", [](const httplib::Request&, httplib::Response& res) {
        // Five chunks of 1000 bytes make the same 5000 bytes as "/big", but the total is not known
        // in advance. done() marks the end of the answer.
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            const std::string chunk(1000, 'y');
            for (int i = 0; i < 5; ++i) {
                sink.write(chunk.data(), chunk.size());
            }
            sink.done();
            return true;
        });
    });
    HttpClientOptions options{scopeFor({&server}), 10s, 10};
    // Lies below the 5000 bytes served, while the requests below set no cap of their own, so the
    // client's cap has to do the work.
    options.maxBodyBytes = 4096;
    const HttpClient client(options);
    for (const std::string path : {"/big", "/streamed"}) {
        SCOPED_TRACE(path);
        auto answer = client.fetch({"GET", server.origin() + path, {}, ""});
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, "request to " + server.origin() + path +
                                              " failed: the answer is larger than 4096 bytes");
        // A request's own cap counts where it is the smaller one.
        HttpRequest capped{"GET", server.origin() + path, {}, ""};
        // 4999 would refuse the answer as well, but the message must name 4096, which shows that
        // the smaller of the two caps applies.
        capped.maxBodyBytes = 4999;
        EXPECT_EQ(client.fetch(capped).error().message,
                  "request to " + server.origin() + path +
                      " failed: the answer is larger than 4096 bytes");
    }
    // The default is 32 MiB, or 33,554,432 bytes, for clients built without a cap.
    EXPECT_EQ(HttpClientOptions{}.maxBodyBytes, std::size_t{32} << 20);
}

// ---- the price refresh over HTTP ----

constexpr const char* kCataloguePath = "/BerriAI/litellm/main/model_prices_and_context_window.json";

// The refresher as the app builds it: the real client, the catalogue kept in a data folder
// beside "cache.json".
class PriceOverHttpTest : public ::testing::Test {
protected:
    // The catalogue in force is shared by the whole process, so it is cleared before and after
    // each test to keep prices from leaking into another one.
    void SetUp() override { core::setPriceCatalogue(nullptr); }
    void TearDown() override { core::setPriceCatalogue(nullptr); }

    // Stands for one start of the app on the same data folder. To play a restart, a test resets
    // stores first: the assignment below builds the new registry before it destroys the old one,
    // so the old one's last writes would otherwise come too late to be read.
    std::unique_ptr<core::PriceCatalogueRefresher> launch(const HttpClient& client,
                                                          const std::string& url) {
        // Forgets the prices held in memory, so that whatever is in force after start() was loaded
        // from the data folder or built in.
        core::setPriceCatalogue(nullptr);
        stores = std::make_unique<engine::StoreRegistry>(dataDir.path(), nullptr);
        auto cache = stores->open(engine::kCacheFile, false);
        auto refresher = std::make_unique<core::PriceCatalogueRefresher>(
            client.fetchFunction(), [this] { return now; }, url,
            engine::priceCatalogueFiles(dataDir.path(), cache),
            [this](const std::string& line) { logLines.push_back(line); });
        // Loads the saved catalogue, or sets an unreadable one aside, without asking the server; a
        // download takes a call to refresh().
        refresher->start();
        return refresher;
    }

    // Works on the catalogue in force at the time of the call, so it can be repeated after a
    // restart or a failed refresh. An expected cost without a value means that the event must have
    // no price.
    static void expectFixturePrices() {
        for (const auto& c : testing::fixturePricedRequests()) {
            SCOPED_TRACE(c.what);
            const auto cost = core::eventCost(c.event);
            ASSERT_EQ(cost.has_value(), c.cost.has_value());
            if (c.cost) {
                EXPECT_DOUBLE_EQ(*cost, *c.cost);
            }
        }
    }

    // Declared before stores and so destroyed after it: the registry closes while its folder's
    // owner is still alive.
    testing::TempDir dataDir;
    std::unique_ptr<engine::StoreRegistry> stores;
    double now = kNow;
    std::vector<std::string> logLines;
};

TEST_F(PriceOverHttpTest, TheServedCatalogueCostsEveryModelAsWorkedOutByHandAfterARestartToo) {
    const std::string fixture = testing::readPriceFixture(
        (fs::path(ZELK_TEST_FIXTURES) / "../../core/fixtures/litellm_prices.json")
            .lexically_normal());
    ASSERT_FALSE(fixture.empty());
    {
        LoopbackServer server;
        server.server.Get(kCataloguePath,
                          server.recording([&](const httplib::Request&, httplib::Response& res) {
                              res.set_content(fixture, "text/plain; charset=utf-8");
                          }));
        auto client = clientFor({&server});
        auto refresher = launch(client, server.origin() + kCataloguePath);
        ASSERT_TRUE(refresher->refresh());
        expectFixturePrices();
        EXPECT_EQ(refresher->status().source, "download");
        ASSERT_EQ(server.seen().size(), 1u);
        EXPECT_EQ(server.seen()[0].method, "GET");
        // A GET without a body needs no content type, and the client must not make one up.
        EXPECT_EQ(header(server.seen()[0], "Content-Type"), "<absent>");
        stores.reset(); // the app's orderly exit writes the cache
    }
    EXPECT_TRUE(fs::is_regular_file(dataDir.path() / engine::kPriceFile));

    // No server any more, and the allow-list admits nothing: the saved prices hold.
    const HttpClient offline(HttpClientOptions{core::HttpScope(), 10s, 10});
    // 25 hours later, so the clock stands on a new day. This lets the check on the updated date
    // tell the day of the download from the day of the restart.
    now += 25 * 3'600'000.0;
    auto restarted =
        launch(offline, "https://raw.githubusercontent.com" + std::string(kCataloguePath));
    expectFixturePrices();
    // The empty scope refuses the address, so the refresh fails. The prices are checked again
    // afterwards because a failed refresh must leave the loaded ones in force.
    EXPECT_FALSE(restarted->refresh());
    expectFixturePrices();
    EXPECT_EQ(restarted->status().source, "download");
    EXPECT_EQ(restarted->status().updated, core::toDateKey(kNow));
    // The log is shared by both launches, so a single line also means that the successful download
    // and the loading of the saved file logged nothing.
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_THAT(logLines[0], HasSubstr("outside the HTTP allow-list"));
}

TEST_F(PriceOverHttpTest, ACorruptSavedCatalogueIsKeptAsideAndTheBuiltInTableUsed) {
    fs::create_directories(dataDir.path());
    { std::ofstream(dataDir.path() / engine::kPriceFile) << "{\"claude-sonnet-4-5\": {\"input"; }
    // The saved file was cut off in the middle of an object and does not parse. This client admits
    // no address, so no download can take its place.
    const HttpClient offline(HttpClientOptions{core::HttpScope(), 10s, 10});
    auto refresher = launch(offline, "https://raw.githubusercontent.com/x.json");
    EXPECT_EQ(*core::currentPriceCatalogue(), core::builtinPriceCatalogue());
    EXPECT_FALSE(fs::exists(dataDir.path() / engine::kPriceFile));
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(dataDir.path())) {
        aside.push_back(entry.path().filename().string());
    }
    // Exactly one file may remain, the renamed one: the bad text is kept for inspection, and no
    // new price file has been written.
    ASSERT_EQ(aside.size(), 1u);
    // The suffix is made of eight digits, a hyphen and six digits, as in
    // prices.json.corrupt-20251214-081320.
    EXPECT_THAT(aside[0], ::testing::MatchesRegex("prices\\.json\\.corrupt-[0-9]{8}-[0-9]{6}"));
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_THAT(logLines[0], HasSubstr("kept aside as"));
    EXPECT_EQ(refresher->status().source, "builtin");
}

TEST_F(PriceOverHttpTest, AnAnswerPastTheSizeCapIsRefusedMidTransfer) {
    LoopbackServer server;
    server.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(3000, 'x'), "text/plain");
    });
    auto client = clientFor({&server});
    // A cap of 0 sets no limit for the request, 3000 just fits the answer, and 2999 is one byte
    // short. Together they show that an answer exactly as large as the cap is let through.
    for (const std::size_t cap : {std::size_t{0}, std::size_t{3000}, std::size_t{2999}}) {
        SCOPED_TRACE(cap);
        HttpRequest request;
        request.url = server.origin() + "/big";
        request.maxBodyBytes = cap;
        auto response = client.fetch(request);
        if (cap == 2999) {
            ASSERT_FALSE(response);
            EXPECT_EQ(response.error().message,
                      "request to " + request.url +
                          " failed: the answer is larger than 2999 bytes");
        } else {
            ASSERT_TRUE(response) << response.error().message;
            EXPECT_EQ(response->body.size(), 3000u);
        }
    }
}

// ---- the client itself ----

TEST(HttpClientTest, FollowsRedirectsWithinTheAllowListAndReturnsTheFinalStatus) {
    LoopbackServer server;
    server.server.Post("/temporary", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/echo", 307);
    });
    server.server.Post("/see-other", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/echo", 303);
    });
    server.server.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/missing", 301);
    });
    // A 302 without a Location header gives nowhere to go, so it has to come back as the final
    // answer, with its body.
    server.server.Get("/no-location", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_content("stay", "text/plain");
    });
    // Answers with method, body and cookie separated by single blanks, so one comparison shows
    // what a redirect kept.
    const auto echo = [](const httplib::Request& req, httplib::Response& res) {
        auto cookie = req.headers.find("Cookie");
        res.set_content(req.method + " " + req.body + " " +
                            (cookie == req.headers.end() ? "-" : cookie->second),
                        "text/plain");
    };
    server.server.Post("/echo", echo);
    server.server.Get("/echo", echo);
    auto client = clientFor({&server});
    const std::map<std::string, std::string> headers = {{"Cookie", "c=1"},
                                                        {"Content-Type", "text/plain"}};

    auto kept = client.fetch({"POST", server.origin() + "/temporary", headers, "payload"});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, 200);
    // A 307 repeats the request unchanged: same method, same body, and the cookie too, as the host
    // is the same.
    EXPECT_EQ(kept->body, "POST payload c=1");

    auto turned = client.fetch({"POST", server.origin() + "/see-other", headers, "payload"});
    ASSERT_TRUE(turned);
    // A 303 turns the POST into a GET and drops the body. The two blanks stand around the empty
    // body.
    EXPECT_EQ(turned->body, "GET  c=1");

    auto missing = client.fetch({"GET", server.origin() + "/gone", {}, ""});
    ASSERT_TRUE(missing);
    // An error status is still an answer: fetch() succeeds and hands on the 404 that the redirect
    // led to.
    EXPECT_EQ(missing->status, 404);

    auto stay = client.fetch({"GET", server.origin() + "/no-location", {}, ""});
    ASSERT_TRUE(stay);
    EXPECT_EQ(stay->status, 302);
    EXPECT_EQ(stay->body, "stay");
}

TEST(HttpClientTest, AtMostTenRedirects) {
    LoopbackServer server;
    // The number in the path is how many redirects are still to come: "/hop/2" leads to "/hop/1",
    // then to "/hop/0", which answers.
    server.server.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        int left = std::stoi(req.matches[1]);
        if (left == 0) {
            res.set_content("arrived", "text/plain");
        } else {
            res.set_redirect("/hop/" + std::to_string(left - 1), 302);
        }
    });
    auto client = clientFor({&server});
    // Ten redirects mean eleven requests in all, and this still arrives. Starting at 11 needs one
    // redirect more and fails with an error instead of returning the last 302.
    auto ten = client.fetch({"GET", server.origin() + "/hop/10", {}, ""});
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->body, "arrived");
    auto eleven = client.fetch({"GET", server.origin() + "/hop/11", {}, ""});
    ASSERT_FALSE(eleven);
    EXPECT_THAT(eleven.error().message, HasSubstr("redirects"));
}

TEST(HttpClientTest, SendsHeadersExactlyAndReturnsTheWholeBody) {
    LoopbackServer server;
    // 3,145,735 bytes, well under the default cap. The odd 7 bytes leave a last piece that fills
    // no round buffer size.
    const std::string big(3 * 1024 * 1024 + 7, 'x');
    server.server.Post("/big",
                       server.recording([&](const httplib::Request&, httplib::Response& res) {
                           res.set_content(big, "application/octet-stream");
                       }));
    auto client = clientFor({&server});
    // Two MiB are enough for curl to send "Expect: 100-continue" unless it is told not to, so the
    // check on that header has something to catch.
    std::string upload(2 * 1024 * 1024, 'u');
    auto response = client.fetch(
        {"POST", server.origin() + "/big", {{"X-Empty", ""}, {"X-Custom", "a:b; c"}}, upload});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, big);
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].body, upload);
    EXPECT_EQ(header(seen[0], "X-Custom"), "a:b; c");
    EXPECT_EQ(header(seen[0], "Expect"), "<absent>");
    EXPECT_EQ(header(seen[0], "Accept-Encoding"), "<absent>");
    // For a POST curl would add application/x-www-form-urlencoded by itself; a caller who sets no
    // type must get none.
    EXPECT_EQ(header(seen[0], "Content-Type"), "<absent>");
}

// The request exactly as it arrives on the wire; one connection, one answer.
class RawServer {
public:
    // The port in the zeroed address is 0, so the system picks a free one, and getsockname() reads
    // it back. The socket listens before the thread starts, so a client can connect as soon as the
    // constructor is done.
    RawServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serveOne(); });
    }
    // The shutdown wakes a thread still waiting in accept(), so join() returns even when no client
    // ever came. The socket is closed after the join, so its number cannot be reused while the
    // thread still works with it.
    ~RawServer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Valid once the client has its answer.
    const std::string& request() const { return request_; }

private:
    // Reads until the request is complete, as the headers and the body may arrive in several
    // pieces. Answering earlier could leave part of the body out of request_.
    void serveOne() {
        int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) {
            return;
        }
        char buffer[4096];
        for (;;) {
            auto end = request_.find("\r\n\r\n");
            if (end != std::string::npos) {
                auto lengthAt = request_.find("Content-Length: ");
                // A match behind the blank line belongs to the body and does not count. The 16
                // skips "Content-Length: " itself. Without the header the length is 0, and the
                // request ends at the blank line.
                std::size_t length = lengthAt == std::string::npos || lengthAt > end
                                         ? 0
                                         : std::stoul(request_.substr(lengthAt + 16));
                // The 4 is the length of the blank-line marker. With the marker at offset 300 and
                // a body of 12 bytes, the request is complete at 316 bytes.
                if (request_.size() >= end + 4 + length) {
                    break;
                }
            }
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            // The client has closed the connection, or the read failed. What has arrived is kept,
            // and the answer is still attempted.
            if (got <= 0) {
                break;
            }
            request_.append(buffer, static_cast<std::size_t>(got));
        }
        // States the length and closes the connection, so the client neither waits for more nor
        // tries to use the connection again.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: "
                                   "close\r\n\r\nok";
        ::send(connection, answer.data(), answer.size(), 0);
        ::close(connection);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string request_;
};

TEST(HttpClientTest, TheWireCarriesTheHeadersAsSetAndNoneOfCurlsOwn) {
    RawServer server;
    // The server plays the Cursor service, where the Cookie may go.
    const core::HttpScope scope({{"http", "127.0.0.1", server.port(), false}});
    HttpClient client(HttpClientOptions{scope, 10s, 10, scope});
    auto response = client.fetch({"POST",
                                  server.origin() + "/api/dashboard/get-filtered-usage-events",
                                  {{"Content-Type", "application/json"},
                                   {"Cookie", "WorkosCursorSessionToken=abc"},
                                   {"Origin", "https://cursor.example"},
                                   {"Referer", "https://cursor.example/dashboard"},
                                   {"X-Empty", ""}},
                                  "{\"teamId\":0}"});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "ok");
    EXPECT_EQ(server.request(), "POST /api/dashboard/get-filtered-usage-events HTTP/1.1\r\n"
                                "Host: " +
                                    server.origin().substr(7) +
                                    "\r\n"
                                    "User-Agent: Zelk\r\n"
                                    "Accept: */*\r\n"
                                    "Content-Type: application/json\r\n"
                                    "Cookie: WorkosCursorSessionToken=abc\r\n"
                                    "Origin: https://cursor.example\r\n"
                                    "Referer: https://cursor.example/dashboard\r\n"
                                    "X-Empty:\r\n"
                                    "Content-Length: 12\r\n"
                                    "\r\n"
                                    "{\"teamId\":0}");
}

TEST(HttpClientTest, RefusesBeforeSendingAnything) {
    LoopbackServer server;
    server.server.Get("/", server.recording([](const httplib::Request&, httplib::Response& res) {
        res.set_content("hi", "text/plain");
    }));
    auto client = clientFor({&server});
    const std::string origin = server.origin();
    struct Case {
        HttpRequest request;
        const char* says;
    };
    // Each request breaks one rule, and the message must name that rule. A line feed at the end of
    // the cookie is refused here too: trimming is done by the Cursor client, not by this one. The
    // https and localhost cases point at the running server's own port, so it is the scheme or the
    // host name that keeps them out.
    const std::vector<Case> cases = {
        {{"GET", origin + "/", {{"Cookie", "a=secret\r\nX-Evil: 1"}}, ""}, "line break"},
        {{"GET", origin + "/", {{"Cookie", "a=secret\n"}}, ""}, "line break"},
        {{"GET", origin + "/", {{"Bad Name", "v"}}, ""}, "header name"},
        {{"GET /x", origin + "/", {}, ""}, "method"},
        {{"GET", "http://user:pw@127.0.0.1:" + std::to_string(server.port()) + "/", {}, ""},
         "user information"},
        {{"GET", "https://127.0.0.1:" + std::to_string(server.port()) + "/", {}, ""}, "allow-list"},
        {{"GET", "http://localhost:" + std::to_string(server.port()) + "/", {}, ""}, "allow-list"},
        {{"GET", "file:///etc/passwd", {}, ""}, "allow-list"},
        {{"GET", "not a url", {}, ""}, "not a valid URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.url + " " + c.says);
        auto response = client.fetch(c.request);
        ASSERT_FALSE(response);
        EXPECT_THAT(response.error().message, HasSubstr(c.says));
        // The cookies in the first two cases contain this word, so an error that quoted the header
        // value would be caught.
        EXPECT_THAT(response.error().message, Not(HasSubstr("secret")));
    }
    EXPECT_TRUE(server.seen().empty());
    // The production allow-list admits no plain-HTTP loopback address at all.
    auto production = HttpClient().fetch({"GET", origin + "/", {}, ""});
    ASSERT_FALSE(production);
    EXPECT_TRUE(server.seen().empty());
}

TEST(HttpClientTest, NoAnswerIsAFailureWithoutStatus) {
    int port = 0;
    {
        // Started and stopped at once to get a port on which nobody listens any more.
        LoopbackServer closed;
        port = closed.port();
    }
    // The address is in the allow-list, so the failure comes from the connection and not from a
    // refusal beforehand.
    HttpClient client(
        HttpClientOptions{core::HttpScope({{"http", "127.0.0.1", port, false}}), 5s, 10});
    auto response = client.fetch({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, ""});
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error().message, HasSubstr("127.0.0.1"));
}

TEST(HttpClientTest, TheTimeLimitEndsARequestThatNeverAnswers) {
    // These three are declared outside the block, so they outlive the server whose handler waits
    // on them.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    {
        LoopbackServer server;
        server.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex);
            // Holds the answer back until the test releases it. The limit of 10 s ends the wait
            // even if a failed ASSERT leaves the test early, as the server's destructor waits for
            // this handler.
            released.wait_for(lock, 10s, [&] { return release; });
            res.set_content("late", "text/plain");
        });
        auto client = clientFor({&server}, 150ms);
        auto response = client.fetch({"GET", server.origin() + "/slow", {}, ""});
        ASSERT_FALSE(response);
        EXPECT_THAT(response.error().message, HasSubstr("no answer within 150 ms"));
        {
            std::lock_guard lock(mutex);
            // Set under the lock, so the handler cannot miss the change between testing the flag
            // and going to sleep.
            release = true;
        }
        // Has to happen before the block ends; otherwise the server's destructor would wait for
        // the handler until its 10 s are over.
        released.notify_all();
    }
}

} // namespace
} // namespace zelk::facilities
