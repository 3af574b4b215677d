/*
 * Checks which URLs an HttpScope lets through. A scope is a list of rules, each made from an
 * origin of scheme, host and port plus a flag for subdomains, and allows reports whether a URL
 * matches one. The first tests build scopes through scopeOf; later ones ask the two compiled-in
 * scopes, with URLs put together from the endpoint constants and the host that parseUrlOrigin
 * finds in them.
 */
#include "zelk/core/endpoints.hpp"
#include "zelk/core/http_scope.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zelk::core {
namespace {

// The flag beside each origin says whether hosts below it are admitted too. ruleFromOrigin can
// refuse an origin, so only well-formed ones belong here.
HttpScope scopeOf(std::vector<std::pair<const char*, bool>> origins) {
    std::vector<HttpScopeRule> rules;
    for (const auto& [origin, subdomains] : origins) {
        auto rule = HttpScope::ruleFromOrigin(origin, subdomains);
        EXPECT_TRUE(rule) << origin;
        rules.push_back(*rule);
    }
    return HttpScope(std::move(rules));
}

TEST(HttpScopeTest, AdmitsOnlyTheConfiguredOrigins) {
    const HttpScope scope =
        scopeOf({{"https://cursor.com", true}, {"https://models.example", false}});
    struct Case {
        const char* url;
        bool allowed;
    };
    // A subdomain needs a dot and non-empty labels before the host, so "evilcursor.com" and
    // "a..cursor.com" fail. User information before an "@" is refused even when the real host is
    // cursor.com. An origin named in the path, query or fragment counts for nothing, since the
    // host there is evil.example.
    const std::vector<Case> cases = {
        {"https://cursor.com/api/dashboard/get-filtered-usage-events", true},
        {"https://cursor.com", true},
        {"https://cursor.com:443/x", true},
        {"https://CURSOR.com/x", true},
        {"HTTPS://cursor.com/x", true},
        {"https://www.cursor.com/dashboard", true},
        {"https://a.b.cursor.com/?q#f", true},
        {"https://models.example/api/models", true},
        {"https://www.models.example/api/models", false}, // no subdomains for the catalogue
        {"http://cursor.com/x", false},
        {"https://cursor.com:8443/x", false},
        {"https://evilcursor.com/x", false},
        {"https://cursor.com.evil.example/x", false},
        {"https://.cursor.com/x", false},
        {"https://a..cursor.com/x", false},
        {"https://cursor.com./x", false},
        {"https://cursor.com@evil.example/x", false},
        {"https://user:pw@cursor.com/x", false},
        {"https://evil.example/https://cursor.com/", false},
        {"https://evil.example?https://cursor.com", false},
        {"https://evil.example#@cursor.com", false},
        {"https://cursor.com\\@evil.example/", false},
        {"https://cursor%2ecom/x", false},
        {"ftp://cursor.com/x", false},
        {"cursor.com/x", false},
        {"https:///x", false},
        {"https://cursor.com:99999/", false},
        {"https://cursor.com:44a/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
    }
}

TEST(HttpScopeTest, LoopbackRulesCompareThePort) {
    // The host is compared as text and not resolved, so localhost does not match a rule for
    // 127.0.0.1. The port has to be equal, 8123 and not 8124.
    const HttpScope scope = scopeOf({{"http://127.0.0.1:8123", false}, {"http://[::1]:9", false}});
    EXPECT_TRUE(scope.allows("http://127.0.0.1:8123/api/models"));
    EXPECT_FALSE(scope.allows("http://127.0.0.1:8124/api/models"));
    EXPECT_FALSE(scope.allows("http://127.0.0.2:8123/"));
    EXPECT_FALSE(scope.allows("http://localhost:8123/"));
    EXPECT_FALSE(scope.allows("https://127.0.0.1:8123/"));
    EXPECT_TRUE(scope.allows("http://[::1]:9/"));
    // The overload that takes separate parts follows the same rules; an empty host matches none.
    EXPECT_TRUE(scope.allows("http", "127.0.0.1", 8123));
    EXPECT_FALSE(scope.allows("http", "", 8123));
}

TEST(HttpScopeTest, EmptyScopeAdmitsNothing) {
    EXPECT_FALSE(HttpScope().allows("https://cursor.com/"));
}

TEST(HttpScopeTest, ProductionScopeIsHttpsOnTheCompiledInHosts) {
    const HttpScope& scope = productionHttpScope();
    EXPECT_TRUE(
        scope.allows(std::string(kCursorOrigin) + "/api/dashboard/get-filtered-usage-events"));
    EXPECT_TRUE(scope.allows(kPriceCatalogueUrl));
    for (const auto& rule : scope.rules()) {
        EXPECT_EQ(rule.scheme, "https");
    }
    auto cursor = parseUrlOrigin(kCursorOrigin);
    ASSERT_TRUE(cursor);
    EXPECT_TRUE(scope.allows("https://www." + cursor->host + "/dashboard"));
    EXPECT_FALSE(scope.allows("https://other.example/api/dashboard/get-filtered-usage-events"));
    EXPECT_FALSE(scope.allows("http://" + cursor->host + "/"));
}

// The catalogue address passes the production scope above but must fail here: cookies go to the
// cursor host and its subdomains, over https.
TEST(HttpScopeTest, CookieScopeIsTheCursorHostAndItsSubdomainsOnly) {
    const HttpScope& scope = cookieHttpScope();
    auto cursor = parseUrlOrigin(kCursorOrigin);
    ASSERT_TRUE(cursor);
    const struct {
        std::string url;
        bool allowed;
    } cases[] = {
        {std::string(kCursorOrigin) + "/api/dashboard/get-filtered-usage-events", true},
        {"https://www." + cursor->host + "/dashboard", true},
        {"https://a.b." + cursor->host + "/", true},
        {"http://" + cursor->host + "/", false},
        {kPriceCatalogueUrl, false},
        {"https://" + cursor->host + ".evil.example/", false},
        {"https://evil" + cursor->host + "/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
    }
}

TEST(HttpScopeTest, ParsesOrigins) {
    auto origin = parseUrlOrigin("HTTP://Example.COM:8080/path?x#y");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->scheme, "http");
    EXPECT_EQ(origin->host, "example.com");
    EXPECT_EQ(origin->port, 8080);
    EXPECT_EQ(parseUrlOrigin("https://example.com")->port, 443);
    // User information makes the whole parse fail; it is not cut off to leave the host.
    auto bad = parseUrlOrigin("https://u@example.com/");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message.find("https://u@example.com/"), std::string::npos);
}

} // namespace
} // namespace zelk::core
