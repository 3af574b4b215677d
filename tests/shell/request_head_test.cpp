// The request head as the web backend reads it, before any body: strict lines, one Host, a
// declared body it can judge.

#include "zelk/platform/web/request_head.hpp"

#include <gtest/gtest.h>
#include <string>

namespace zelk::platform::web {
namespace {

TEST(RequestHeadTest, FindsTheEndOfAHead) {
    EXPECT_EQ(requestHeadLength("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody"), 27u);
    EXPECT_EQ(requestHeadLength("GET / HTTP/1.1\r\nHost: a\r\n"), std::nullopt);
    EXPECT_EQ(requestHeadLength("GET / HTTP/1.1\nHost: a\n\n"), std::nullopt);
}

TEST(RequestHeadTest, ReadsTheRequestLineFieldsAndQuery) {
    const auto parsed =
        parseRequestHead("POST /bridge?label=pop%20over&token=ab+c&flag&label=second HTTP/1.1\r\n"
                         "Host: 127.0.0.1:8080\r\n"
                         "content-LENGTH:  12 \r\n"
                         "X-Empty:\r\n"
                         "\r\n");
    ASSERT_TRUE(std::holds_alternative<RequestHead>(parsed));
    const auto& head = std::get<RequestHead>(parsed);
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.path, "/bridge");
    ASSERT_NE(head.param("label"), nullptr);
    EXPECT_EQ(*head.param("label"), "pop over");
    EXPECT_EQ(*head.param("token"), "ab c");
    EXPECT_EQ(*head.param("flag"), "");
    EXPECT_EQ(head.param("none"), nullptr);
    EXPECT_EQ(*head.field("host"), "127.0.0.1:8080");
    EXPECT_EQ(*head.field("x-empty"), "");
    EXPECT_EQ(head.contentLength, 12u);
    EXPECT_TRUE(head.hasBody);
    EXPECT_FALSE(head.hasTransferEncoding);
    EXPECT_TRUE(head.keepAlive);
}

TEST(RequestHeadTest, KeepAliveFollowsTheVersionAndConnection) {
    const struct {
        const char* head;
        bool keepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: a\r\nConnection: Upgrade, Close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nHost: a\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nHost: a\r\nConnection: keep-alive\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        const auto parsed = parseRequestHead(c.head);
        ASSERT_TRUE(std::holds_alternative<RequestHead>(parsed)) << c.head;
        EXPECT_EQ(std::get<RequestHead>(parsed).keepAlive, c.keepAlive) << c.head;
    }
}

TEST(RequestHeadTest, RefusesHeadsThatCouldBeReadTwoWays) {
    const std::string fields64 = [] {
        std::string text;
        for (int i = 0; i < 64; ++i) {
            text += "X-" + std::to_string(i) + ": v\r\n";
        }
        return text;
    }();
    const struct {
        const char* what;
        std::string head;
        int status;
        const char* reason;
    } cases[] = {
        {"two Hosts, ours first", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nHost: evil\r\n\r\n", 400,
         "more than one Host"},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", 400, "no Host"},
        {"two Origins", "GET / HTTP/1.1\r\nHost: a\r\nOrigin: x\r\nOrigin: y\r\n\r\n", 400,
         "more than one Origin"},
        {"two lengths",
         "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n", 400,
         "more than one Content-Length"},
        {"length and chunks",
         "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
         400, "both Content-Length and Transfer-Encoding"},
        {"negative length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400,
         "malformed Content-Length"},
        {"length with a sign", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: +5\r\n\r\n", 400,
         "malformed Content-Length"},
        {"length past 64 bits",
         "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400,
         "malformed Content-Length"},
        {"bare line feed", "GET / HTTP/1.1\r\nHost: a\nX: y\r\n\r\n", 400,
         "a line of the request head does not end in CRLF"},
        {"folded field", "GET / HTTP/1.1\r\nHost: a\r\n  more\r\n\r\n", 400,
         "folded or empty header field"},
        {"space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400,
         "malformed header field"},
        {"control character",
         "GET / HTTP/1.1\r\nHost: a\r\nX: a\x01"
         "b\r\n\r\n",
         400, "control character in a header field"},
        {"absolute target", "GET http://evil/ HTTP/1.1\r\nHost: a\r\n\r\n", 400,
         "malformed request target"},
        {"bad escape", "GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n", 400, "malformed request target"},
        {"no version", "GET /\r\nHost: a\r\n\r\n", 400, "malformed request line"},
        {"HTTP/2", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505, "only HTTP/1.1 is served"},
        {"too many fields", "GET / HTTP/1.1\r\nHost: a\r\n" + fields64 + "\r\n", 431,
         "too many header fields"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = parseRequestHead(c.head);
        ASSERT_TRUE(std::holds_alternative<HeadRefusal>(parsed));
        EXPECT_EQ(std::get<HeadRefusal>(parsed).status, c.status);
        EXPECT_EQ(std::get<HeadRefusal>(parsed).reason, c.reason);
    }
}

} // namespace
} // namespace zelk::platform::web
