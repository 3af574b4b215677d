// The web backend over real loopback HTTP: the token, Host and Origin checks, the page, the
// bridge, and events over Server-Sent Events with a real refresh engine behind them.

#include "../support/temp_dir.hpp"
#include "zelk/engine/refresh_engine.hpp"
#include "zelk/page/page_assets.hpp"
#include "zelk/platform/web/web_platform.hpp"
#include "zelk/shell/bootstrap.hpp"
#include "zelk/shell/bridge.hpp"
#include "zelk/shell/bridge_host.hpp"
#include "zelk/shell/native_commands.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zelk::platform::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::Json;

using zelk::testing::TempDir;

// Lines written by the backend, safe to read while it writes.
class Lines : private std::streambuf {
public:
    Lines() : out_(this) {}
    std::ostream& stream() { return out_; }
    bool waitFor(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& seen : all()) {
                if (seen == line) {
                    return true;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        std::istringstream in(text_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            std::lock_guard lock(mutex_);
            text_ += static_cast<char>(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        std::lock_guard lock(mutex_);
        text_.append(data, static_cast<std::size_t>(size));
        return size;
    }

    std::mutex mutex_;
    std::string text_;
    std::ostream out_;
};

// An event-stream reader on its own thread, collecting the `data:` messages.
class EventReader {
public:
    EventReader(int port, std::string path) : client_("127.0.0.1", port) {
        client_.set_read_timeout(10, 0);
        thread_ = std::thread([this, path] {
            client_.Get(path.c_str(), [this](const char* data, std::size_t size) {
                std::lock_guard lock(mutex_);
                buffer_.append(data, size);
                subscribed_ = subscribed_ || buffer_.find(": subscribed") != std::string::npos;
                for (auto end = buffer_.find("\n\n"); end != std::string::npos;
                     end = buffer_.find("\n\n")) {
                    std::istringstream frame(buffer_.substr(0, end));
                    buffer_.erase(0, end + 2);
                    for (std::string line; std::getline(frame, line);) {
                        if (line.starts_with("data: ")) {
                            messages_.push_back(Json::parse(line.substr(6)));
                        }
                    }
                }
                cv_.notify_all();
                return !stopped_;
            });
            std::lock_guard lock(mutex_);
            ended_ = true;
            cv_.notify_all();
        });
    }
    ~EventReader() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        client_.stop();
        thread_.join();
    }
    bool waitSubscribed() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 5s, [&] { return subscribed_ || ended_; }) && subscribed_;
    }
    // The messages received once the named events have arrived in this order.
    std::vector<Json> waitForEvents(const std::vector<std::string>& events) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, 5s, [&] {
            std::size_t next = 0;
            for (const Json& message : messages_) {
                if (next < events.size() && message.value("event", "") == events[next]) {
                    ++next;
                }
            }
            return next == events.size() || ended_;
        });
        return messages_;
    }

private:
    httplib::Client client_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string buffer_;
    std::vector<Json> messages_;
    bool subscribed_ = false;
    bool ended_ = false;
    bool stopped_ = false;
};

// A plain TCP client that sends exactly the bytes it is given, as a hostile one would.
class RawClient {
public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // What arrives until the server closes the connection, `until` has arrived or `limit`
    // passes.
    std::string receive(std::chrono::milliseconds limit = 10s, std::string_view until = {}) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                timedOut_ = true;
                return text;
            }
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return text;
            }
            text.append(chunk, static_cast<std::size_t>(n));
            if (!until.empty() && text.find(until) != std::string::npos) {
                return text;
            }
        }
    }
    // Whether the last receive ended by the time limit rather than by the server closing.
    bool timedOut() const { return timedOut_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool timedOut_ = false;
};

int statusOf(const std::string& response) {
    return response.size() > 12 && response.starts_with("HTTP/1.1 ")
               ? std::atoi(response.substr(9, 3).c_str())
               : 0;
}

std::string bodyOf(const std::string& response) {
    const auto end = response.find("\r\n\r\n");
    return end == std::string::npos ? "" : response.substr(end + 4);
}

std::string headerOf(const std::string& response, const std::string& name) {
    const std::string head = response.substr(0, response.find("\r\n\r\n"));
    const std::regex field("\r\n" + name + ": ([^\r]*)", std::regex::icase);
    std::smatch found;
    return std::regex_search(head, found, field) ? found[1].str() : "<absent>";
}

class WebBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        WebOptions options;
        options.out = &lines.stream();
        options.limits = limits;
        platform = std::make_unique<WebPlatform>(options);
        ASSERT_TRUE(platform->start().ok());
        port = platform->server().port();
        token = platform->server().token();
        // The shell as the application starts it: both windows, no panel, the status item.
        desktop = std::make_unique<shell::Shell>(*platform);
        auto started = desktop->startUp();
        ASSERT_TRUE(started) << started.error().message;

        stores = std::make_unique<engine::StoreRegistry>(
            dir.path(), [this](const engine::StoreChange& change) {
                bus.emit(engine::kStoreChanged, engine::toJson(change));
            });
        shell::BridgeServices services;
        services.shell = &desktop->context();
        services.stores = stores.get();
        services.readCookie = [] { return std::string(); };
        services.writeCookie = [](const std::string&) { return core::Result<void>(); };
        services.bus = &bus;
        services.openUrl = [](const std::string&) { return core::Result<void>(); };
        services.loginItemIsEnabled = [] { return false; };
        services.loginItemEnable = [] { return core::Result<void>(); };
        services.loginItemDisable = [] { return core::Result<void>(); };
        bridge = std::make_unique<shell::Bridge>(services);
        host = std::make_unique<shell::BridgeHost>(*platform, *bridge, bus, desktop->worker());
        host->attachWindows();
        loop = std::thread([this] { platform->run(); });
    }

    void TearDown() override {
        if (engine) {
            engine->stop();
        }
        desktop->worker().stop();
        platform->stop();
        platform->quit(0);
        loop.join();
    }

    void startEngine() {
        engine::RefreshDependencies deps;
        deps.openCache = [this]() -> core::Result<std::shared_ptr<engine::JsonStore>> {
            return stores->open("cache.json", false);
        };
        deps.readCookie = []() -> core::Result<std::string> { return std::string(); };
        deps.refreshPrices = [](bool) {};
        deps.scanLogs = [](core::ScanState&) -> core::Result<core::ScanResult> {
            return core::ScanResult{};
        };
        deps.fetchCursor = [](const std::string&) {
            return core::CursorFetchResult{core::CursorStatus::Ok, {}};
        };
        deps.setTitle = [this](const std::string& title) -> core::Result<void> {
            platform->dispatch([this, title] { shell::setTrayTitle(desktop->context(), title); });
            return {};
        };
        deps.bus = &bus;
        deps.timer = engine::makeSystemEngineTimer();
        engine = std::make_unique<engine::RefreshEngine>(std::move(deps));
        engine->start();
    }

    httplib::Result post(const std::string& path, const std::string& body,
                         const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", port);
        return client.Post(path.c_str(), headers, body, "application/json");
    }
    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", port);
        return client.Get(path.c_str(), headers);
    }

    std::string own() const { return "127.0.0.1:" + std::to_string(port); }

    ServerLimits limits;
    TempDir dir;
    Lines lines;
    engine::EventBus bus;
    std::unique_ptr<WebPlatform> platform;
    std::unique_ptr<shell::Shell> desktop;
    std::unique_ptr<engine::StoreRegistry> stores;
    std::unique_ptr<shell::Bridge> bridge;
    std::unique_ptr<shell::BridgeHost> host;
    std::unique_ptr<engine::RefreshEngine> engine;
    std::thread loop;
    int port = 0;
    std::string token;
};

TEST_F(WebBackendTest, PrintsAddressesCarryingARandomToken) {
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}")));
    const auto printed = lines.all();
    ASSERT_GE(printed.size(), 2u);
    EXPECT_EQ(printed[0], "popover http://" + own() + "/?token=" + token);
    EXPECT_EQ(printed[1], "dashboard http://" + own() + "/?view=dashboard&token=" + token);

    WebOptions options;
    options.out = &lines.stream();
    WebPlatform other(options);
    ASSERT_TRUE(other.start().ok());
    EXPECT_NE(other.server().token(), token);
    EXPECT_NE(other.server().port(), port);
}

TEST_F(WebBackendTest, RefusesRequestsWithoutTheTokenOrFromForeignOrigins) {
    const std::string request = R"({"id":1,"cmd":"set_tray_title","args":{"title":"$9.99"}})";
    std::string wrong = token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Case {
        std::string name;
        std::string path;
        httplib::Headers headers;
    };
    const std::string bridgePath = "/bridge?label=popover&token=";
    const std::vector<Case> cases{
        {"no token", "/bridge?label=popover", {}},
        {"empty token", bridgePath, {}},
        {"wrong token", bridgePath + wrong, {}},
        {"token prefix", bridgePath + token.substr(0, 31), {}},
        {"foreign Origin", bridgePath + token, {{"Origin", "http://evil.example"}}},
        {"null Origin", bridgePath + token, {{"Origin", "null"}}},
        {"other port Origin", bridgePath + token, {{"Origin", "http://127.0.0.1:1"}}},
        {"DNS rebinding Host",
         bridgePath + token,
         {{"Host", "evil.example:" + std::to_string(port)}}},
        {"Host without port", bridgePath + token, {{"Host", "127.0.0.1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = post(c.path, request, c.headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403);
    }
    // Event streams and the page follow the same rules.
    for (const Case& c : std::vector<Case>{
             {"events without token", "/events", {}},
             {"events with wrong token", "/events?token=" + wrong, {}},
             {"events from a foreign Origin",
              "/events?token=" + token,
              {{"Origin", "http://evil.example"}}},
             {"events through rebinding",
              "/events?token=" + token,
              {{"Host", "evil.example:" + std::to_string(port)}}},
             {"page through rebinding", "/", {{"Host", "evil.example:" + std::to_string(port)}}},
         }) {
        SCOPED_TRACE(c.name);
        auto answer = get(c.path, c.headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403);
    }
    EXPECT_EQ(platform->server().streamCount(), 0u);
    for (const std::string& line : lines.all()) {
        EXPECT_NE(line, "title $9.99");
    }

    // The same request with the token and its own origin goes through.
    auto answer = post(bridgePath + token, request, {{"Origin", "http://" + own()}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, R"({"id":1,"ok":true,"value":null})");
    EXPECT_TRUE(lines.waitFor("title $9.99"));
    answer = post("/bridge?label=popover&token=" + token, request,
                  {{"Host", "localhost:" + std::to_string(port)}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST_F(WebBackendTest, BridgeAnswersUnderTheCallersLabel) {
    auto answer = post("/bridge?label=intruder&token=" + token, R"({"id":4,"cmd":"hide_popover"})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
    EXPECT_EQ(Json::parse(answer->body).at("ok"), false);

    answer = post("/bridge?label=dashboard&token=" + token,
                  R"({"id":5,"cmd":"store_get","args":{"name":"settings.json","key":"theme"}})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, R"({"id":5,"ok":true,"value":{"exists":false,"value":null}})");
}

TEST_F(WebBackendTest, ServesTheEmbeddedPage) {
    auto page = get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(page->body, std::string(zelk::page::findPageAsset("/index.html")->content));
    EXPECT_NE(page->body.find("<html"), std::string::npos);

    auto missing = get("/no-such-file.js");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(WebBackendTest, SubscribedPageReceivesRollupsAfterARefreshRequest) {
    startEngine();
    ASSERT_TRUE(lines.waitFor("title $0.00"));

    EventReader reader(port, "/events?token=" + token);
    ASSERT_TRUE(reader.waitSubscribed());

    auto answer = post("/bridge?label=popover&token=" + token,
                       R"({"id":1,"cmd":"emit","args":{"event":"refresh-requested"}})");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->body, R"({"id":1,"ok":true,"value":null})");

    const std::vector<Json> messages =
        reader.waitForEvents({"refresh-requested", "rollups-updated"});
    // The sender's own page hears its request, then the pass it caused.
    auto requested = std::find_if(messages.begin(), messages.end(), [](const Json& message) {
        return message.value("event", "") == "refresh-requested";
    });
    ASSERT_NE(requested, messages.end());
    EXPECT_EQ(requested->dump(), R"({"event":"refresh-requested","payload":{}})");
    auto updated = std::find_if(requested, messages.end(), [](const Json& message) {
        return message.value("event", "") == "rollups-updated";
    });
    ASSERT_NE(updated, messages.end());
    EXPECT_EQ(updated->at("payload").at("cursorStatus"), "disabled");
    EXPECT_TRUE(updated->at("payload").at("rollups").is_array());
}

// Events are written for pages only while a tab has its stream open: an idle resident with no
// tab makes no event text at all.
TEST_F(WebBackendTest, PagesMayListenOnlyWhileAStreamIsOpen) {
    EXPECT_FALSE(platform->pagesMayListen());
    {
        EventReader reader(port, "/events?token=" + token + "&label=dashboard");
        ASSERT_TRUE(reader.waitSubscribed());
        EXPECT_TRUE(platform->pagesMayListen());
    }
    for (int i = 0; i < 500 && platform->server().streamCount() != 0; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(platform->pagesMayListen());
}

TEST_F(WebBackendTest, ShowingTheDashboardAsksOpenPagesForItsTab) {
    EventReader reader(port, "/events?token=" + token);
    ASSERT_TRUE(reader.waitSubscribed());
    auto answer =
        post("/bridge?label=popover&token=" + token, R"({"id":1,"cmd":"show_dashboard"})");
    ASSERT_TRUE(answer);
    const std::vector<Json> messages = reader.waitForEvents({kShowWindowEvent});
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().at("payload"),
              (Json{{"label", "dashboard"},
                    {"url", "http://" + own() + "/?view=dashboard&token=" + token}}));
}

TEST_F(WebBackendTest, ANotificationIsOneLineAndAnEventForEveryOpenPage) {
    EventReader popover(port, "/events?token=" + token + "&label=popover");
    EventReader dashboard(port, "/events?token=" + token + "&label=dashboard");
    ASSERT_TRUE(popover.waitSubscribed());
    ASSERT_TRUE(dashboard.waitSubscribed());
    const Notification shown{"Zelk: $41.20 today \u2014 over your $40 daily budget",
                             "On pace for\n$1236.00 this month.",
                             "zelk-budget-daily-2025-03-14-100"};
    platform->dispatch([&] { EXPECT_TRUE(platform->notify(shown)); });
    ASSERT_TRUE(lines.waitFor("notify Zelk: $41.20 today \u2014 over your $40 daily budget. "
                              "On pace for $1236.00 this month."));
    for (EventReader* reader : {&popover, &dashboard}) {
        const std::vector<Json> messages = reader->waitForEvents({kNotificationEvent});
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(),
                  (Json{{"event", kNotificationEvent},
                        {"payload",
                         {{"body", shown.body}, {"tag", shown.tag}, {"title", shown.title}}}}));
    }
}

std::string deepMessage(int depth) {
    return R"({"id":1,"cmd":"emit","args":{"event":"x","payload":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
}

TEST_F(WebBackendTest, HostileRequestsAreJudgedOnTheirHeadAlone) {
    const std::string host = "Host: " + own() + "\r\n";
    const std::string bridge = "POST /bridge?label=popover&token=" + token + " HTTP/1.1\r\n" + host;
    const std::string deep = deepMessage(100000);
    const struct {
        const char* what;
        std::string request;
        int status;
        std::string bodyHas;
    } cases[] = {
        // The body is never sent: the answer comes from the head.
        {"1 GB without the token",
         "POST /bridge?label=popover HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n" +
             std::string(65536, 'x'),
         403, "refused: missing or wrong token"},
        {"over 1 MiB with the token", bridge + "Content-Length: 1048577\r\n\r\n", 413,
         "refused: a bridge request is at most 1 MiB"},
        {"chunked with the token", bridge + "Transfer-Encoding: chunked\r\n\r\n", 411,
         "refused: a bridge request needs a Content-Length"},
        {"a body for the page", "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\n", 413,
         "refused: no body is taken here"},
        {"1 GB to another path",
         "POST /upload HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n", 405,
         "refused: the page takes GET"},
        {"a second, foreign Host", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", 400,
         "refused: more than one Host"},
        {"a head past 16 KiB",
         "GET / HTTP/1.1\r\n" + host + "X-Fill: " + std::string(20000, 'x') + "\r\n\r\n", 431,
         "refused: request head too large"},
        {"deep without the token",
         "POST /bridge?label=popover HTTP/1.1\r\n" + host +
             "Content-Length: " + std::to_string(deep.size()) + "\r\n\r\n" + deep,
         403, "refused: missing or wrong token"},
        {"deep with the token",
         bridge + "Connection: close\r\nContent-Length: " + std::to_string(deep.size()) +
             "\r\n\r\n" + deep,
         200, "invalid request: the message nests deeper than 64 levels"},
        {"a missing file", "GET /probe-7c1e.js HTTP/1.1\r\n" + host + "\r\n", 404,
         "refused: no such page file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(port);
        ASSERT_TRUE(client.connected());
        client.send(c.request);
        const std::string response = client.receive();
        EXPECT_FALSE(client.timedOut()) << "the server kept the connection open";
        EXPECT_EQ(statusOf(response), c.status) << response.substr(0, 200);
        EXPECT_NE(bodyOf(response).find(c.bodyHas), std::string::npos) << bodyOf(response);
        EXPECT_EQ(headerOf(response, "X-Content-Type-Options"), "nosniff");
        // No answer repeats the request.
        EXPECT_EQ(response.find("probe-7c1e"), std::string::npos);
        EXPECT_EQ(response.find("evil.example"), std::string::npos);
    }
    EXPECT_EQ(platform->server().streamCount(), 0u);
}

TEST_F(WebBackendTest, PagesMayRunOnlyTheirOwnFiles) {
    RawClient client(port);
    client.send("GET /?token=" + token + " HTTP/1.1\r\nHost: " + own() +
                "\r\nConnection: close\r\n\r\n");
    const std::string response = client.receive();
    ASSERT_EQ(statusOf(response), 200);
    const std::string policy = headerOf(response, "Content-Security-Policy");
    for (const char* part : {"default-src 'self'", "script-src 'self'", "object-src 'none'",
                             "frame-ancestors 'none'"}) {
        EXPECT_NE(policy.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    EXPECT_EQ(headerOf(response, "X-Content-Type-Options"), "nosniff");
    // The page itself holds no inline script the policy would block.
    const std::string page = bodyOf(response);
    EXPECT_EQ(std::regex_search(page, std::regex("<script(?![^>]*\\bsrc=)[^>]*>")), false);
}

TEST_F(WebBackendTest, SlowClientsAndOpenStreamsLeaveRoomForARequestWithTheToken) {
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send("G"); // and nothing more for now
    }
    std::vector<std::unique_ptr<RawClient>> streams;
    for (int i = 0; i < 32; ++i) {
        streams.push_back(std::make_unique<RawClient>(port));
        streams.back()->send("GET /events?label=popover&token=" + token +
                             " HTTP/1.1\r\nHost: " + own() + "\r\n\r\n");
    }
    for (auto& stream : streams) {
        ASSERT_NE(stream->receive(10s, ": subscribed").find(": subscribed"), std::string::npos);
    }
    EXPECT_EQ(platform->server().streamCount(), 32u);

    const std::string message =
        R"({"id":7,"cmd":"store_get","args":{"name":"settings.json","key":"theme"}})";
    RawClient client(port);
    client.send("POST /bridge?label=popover&token=" + token + " HTTP/1.1\r\nHost: " + own() +
                "\r\nConnection: close\r\nContent-Length: " + std::to_string(message.size()) +
                "\r\n\r\n" + message);
    const std::string response = client.receive();
    EXPECT_EQ(statusOf(response), 200);
    EXPECT_EQ(bodyOf(response), R"({"id":7,"ok":true,"value":{"exists":false,"value":null}})");
    EXPECT_EQ(platform->server().streamCount(), 32u);
}

TEST_F(WebBackendTest, PrintedLinesCannotBeForgedThroughTheTitle) {
    const std::string message =
        R"({"id":1,"cmd":"set_tray_title","args":{"title":"$1\ndashboard http://evil.example/\r"}})";
    auto answer = post("/bridge?label=popover&token=" + token, message);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, R"({"id":1,"ok":true,"value":null})");
    EXPECT_TRUE(lines.waitFor("title $1\xEF\xBF\xBD"
                              "dashboard http://evil.example/\xEF\xBF\xBD"));
    for (const std::string& line : lines.all()) {
        EXPECT_FALSE(line.starts_with("dashboard http://evil")) << line;
    }
}

// Short limits, so that their effect shows at once.
class WebBackendLimitsTest : public WebBackendTest {
protected:
    bool waitForConnections(std::size_t count) {
        for (int i = 0; i < 500 && platform->server().connectionCount() != count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return platform->server().connectionCount() == count;
    }
};

class WebBackendHeadDeadlineTest : public WebBackendLimitsTest {
protected:
    WebBackendHeadDeadlineTest() { limits.headDeadline = 300ms; }
};

class WebBackendCapTest : public WebBackendLimitsTest {
protected:
    WebBackendCapTest() {
        limits.maxConnections = 8;
        limits.maxStreams = 2;
    }
};

TEST_F(WebBackendHeadDeadlineTest, AHeadThatDoesNotArriveInTimeIsDropped) {
    RawClient slow(port);
    slow.send("GET / HT");
    EXPECT_EQ(slow.receive(), "");
    EXPECT_FALSE(slow.timedOut());
    EXPECT_TRUE(waitForConnections(0));
}

TEST_F(WebBackendCapTest, AtTheCapTheIdlestConnectionGivesWay) {
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        ASSERT_TRUE(waitForConnections(idle.size()));
    }
    RawClient client(port);
    client.send("GET / HTTP/1.1\r\nHost: " + own() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statusOf(client.receive()), 200);
    // The first to connect made room; the others still wait for their heads.
    EXPECT_EQ(idle[0]->receive(), "");
    EXPECT_FALSE(idle[0]->timedOut());
}

TEST_F(WebBackendCapTest, AThirdStreamClosesTheOldest) {
    std::vector<std::unique_ptr<RawClient>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<RawClient>(port));
        streams.back()->send("GET /events?token=" + token + " HTTP/1.1\r\nHost: " + own() +
                             "\r\n\r\n");
        ASSERT_NE(streams.back()->receive(10s, ": subscribed").find(": subscribed"),
                  std::string::npos);
    }
    streams[0]->receive();
    EXPECT_FALSE(streams[0]->timedOut());
    EXPECT_EQ(platform->server().streamCount(), 2u);
}

} // namespace
} // namespace zelk::platform::web
