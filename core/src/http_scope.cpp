/*
 * Decides whether a web address may be used, by reducing it to scheme, host and port and comparing
 * those with a list of rules. The same parser reads the configured origins and the URLs under
 * test, and both sides are lowercased with the default port filled in, so plain equality is
 * enough. Text that does not parse is refused. Two shared rule lists are built on first use, one
 * for general requests and a narrower one for cookies.
 */
#include "zelk/core/http_scope.hpp"

#include "zelk/core/endpoints.hpp"

#include <algorithm>
#include <cctype>

namespace zelk::core {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The casts to unsigned char matter here and below: the cctype functions are undefined for a
// negative char.
bool isSchemeChar(char c, bool first) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
        return true;
    }
    return !first &&
           (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

bool isHostChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

Error urlError(std::string_view url, std::string_view why) {
    return Error{"not an allowed URL form (" + std::string(why) + "): " + std::string(url)};
}

} // namespace

// Expects a lowercase scheme. 0 means no default is known; parseUrlOrigin turns that into an error
// when the URL writes no port either.
int defaultPort(std::string_view scheme) {
    if (scheme == "https") {
        return 443;
    }
    if (scheme == "http") {
        return 80;
    }
    return 0;
}

Result<UrlOrigin> parseUrlOrigin(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        return urlError(url, "no scheme");
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeChar(url[i], i == 0)) {
            return urlError(url, "bad scheme");
        }
    }
    UrlOrigin origin;
    origin.scheme = lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 3);
    // Without any of these delimiters find_first_of gives npos and the whole rest is taken. A
    // backslash is no delimiter, so it stays in the authority and fails the checks below.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The character checks below would refuse an '@' as well; testing it first gives the error its
    // own reason.
    if (authority.find('@') != std::string_view::npos) {
        return urlError(url, "user information");
    }
    std::string_view host;
    std::string_view port;
    // Brackets are handled apart because the colons inside them do not start a port: "[::1]:8080"
    // gives host "::1", without brackets, and port "8080".
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return urlError(url, "unclosed IPv6 address");
        }
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return urlError(url, "text after IPv6 address");
            }
            port = after.substr(1);
        }
        for (char c : host) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
                return urlError(url, "bad IPv6 address");
            }
        }
    } else {
        // Splits at the first colon, so in "a:1:2" the port is "1:2" and fails the digit test.
        auto portColon = authority.find(':');
        host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos) {
            port = authority.substr(portColon + 1);
        }
        for (char c : host) {
            if (!isHostChar(c)) {
                return urlError(url, "bad host");
            }
        }
    }
    if (host.empty()) {
        return urlError(url, "no host");
    }
    origin.host = lower(host);
    if (port.empty()) {
        // "host:" with nothing after the colon means the default port, as in WHATWG URLs.
        origin.port = defaultPort(origin.scheme);
    } else {
        // Five digits at most keep std::stoi from overflowing. "65536" gets past this test and is
        // refused by the range check; "00443" reads as 443.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            return urlError(url, "bad port");
        }
        origin.port = std::stoi(std::string(port));
        if (origin.port == 0 || origin.port > 65535) {
            return urlError(url, "bad port");
        }
    }
    // A written port of 0 was refused above, so 0 here means that no port was given and the scheme
    // has no default.
    if (origin.port == 0) {
        return urlError(url, "unknown scheme");
    }
    return origin;
}

// Brings rules into the form parseUrlOrigin gives URLs, since allows compares exactly: "HTTPS"
// with port 0 becomes "https" with 443.
HttpScope::HttpScope(std::vector<HttpScopeRule> rules) : rules_(std::move(rules)) {
    for (auto& rule : rules_) {
        rule.scheme = lower(rule.scheme);
        rule.host = lower(rule.host);
        if (rule.port == 0) {
            rule.port = defaultPort(rule.scheme);
        }
    }
}

// A path, query or fragment after the origin is dropped by the parser and does not narrow the
// rule.
Result<HttpScopeRule> HttpScope::ruleFromOrigin(std::string_view origin, bool subdomains) {
    auto parsed = parseUrlOrigin(origin);
    if (!parsed) {
        return parsed.error();
    }
    return HttpScopeRule{parsed->scheme, parsed->host, parsed->port, subdomains};
}

bool HttpScope::allows(std::string_view url) const {
    auto parsed = parseUrlOrigin(url);
    return parsed && allows(parsed->scheme, parsed->host, parsed->port);
}

// The port is compared as given: 0 is not replaced by the scheme's default here, so "https" with 0
// does not match a rule for 443.
bool HttpScope::allows(std::string_view scheme, std::string_view host, int port) const {
    std::string s = lower(scheme);
    std::string h = lower(host);
    if (h.empty()) {
        return false;
    }
    for (const auto& rule : rules_) {
        if (rule.scheme != s || rule.port != port) {
            continue;
        }
        if (h == rule.host) {
            return true;
        }
        // One or more whole labels below the rule's host: "www.cursor.com", never
        // "evilcursor.com" or ".cursor.com".
        if (rule.subdomains && h.size() > rule.host.size() + 1 && h.ends_with(rule.host) &&
            h[h.size() - rule.host.size() - 1] == '.' && h.front() != '.' &&
            h.find("..") == std::string::npos) {
            return true;
        }
    }
    return false;
}

const HttpScope& productionHttpScope() {
    static const HttpScope scope = [] {
        std::vector<HttpScopeRule> rules;
        auto add = [&](const char* origin, bool subdomains) {
            auto rule = HttpScope::ruleFromOrigin(origin, subdomains);
            // An origin that fails to parse or is not https adds no rule, so a bad constant
            // narrows the scope instead of widening it.
            if (rule && rule->scheme == "https") {
                rules.push_back(*rule);
            }
        };
        add(kCursorOrigin, true);
        add(kPriceCatalogueOrigin, false);
        return HttpScope(std::move(rules));
    }();
    return scope;
}

// Its one rule is built just as in productionHttpScope, so whatever is allowed here is allowed
// there too. Keep it that way when adding origins.
const HttpScope& cookieHttpScope() {
    static const HttpScope scope = [] {
        std::vector<HttpScopeRule> rules;
        if (auto rule = HttpScope::ruleFromOrigin(kCursorOrigin, true);
            rule && rule->scheme == "https") {
            rules.push_back(*rule);
        }
        return HttpScope(std::move(rules));
    }();
    return scope;
}

} // namespace zelk::core
