#pragma once
// The HTTP allow-list: which origins the native HTTP client may reach. Pure; the client
// checks every hop of a request against it before anything is sent.

#include "zelk/core/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

struct HttpScopeRule {
    std::string scheme;      // lower case: "https" (or "http" for loopback tests)
    std::string host;        // lower case, without brackets for IPv6
    int port = 0;            // the scheme's default when the origin names none
    bool subdomains = false; // also admit hosts one or more labels below `host`
};

// The parts of a URL the allow-list compares.
struct UrlOrigin {
    std::string scheme;
    std::string host;
    int port = 0;
};

// Splits an absolute http(s) URL. Refuses user information ("user@host"), which can
// make a URL look like it names one host while it names another, and anything that
// is not plainly scheme://host[:port][/path][?query][#fragment].
Result<UrlOrigin> parseUrlOrigin(std::string_view url);

class HttpScope {
public:
    HttpScope() = default; // admits nothing
    explicit HttpScope(std::vector<HttpScopeRule> rules);

    // An origin such as "https://cursor.com" or "http://127.0.0.1:8080" as one rule.
    static Result<HttpScopeRule> ruleFromOrigin(std::string_view origin, bool subdomains);

    bool allows(std::string_view url) const;
    // Host compared without case; a trailing dot is not stripped, so it is refused.
    bool allows(std::string_view scheme, std::string_view host, int port) const;

    const std::vector<HttpScopeRule>& rules() const { return rules_; }

private:
    std::vector<HttpScopeRule> rules_;
};

// https only: the Cursor service's host, any host below it, and the price-catalogue host.
// An endpoint configured with another scheme contributes no rule.
const HttpScope& productionHttpScope();

// Where a Cookie header may go: the Cursor service's host and any host below it, https only.
const HttpScope& cookieHttpScope();

int defaultPort(std::string_view scheme); // 0 when unknown

} // namespace zelk::core
