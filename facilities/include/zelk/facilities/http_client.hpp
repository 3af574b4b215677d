#pragma once
// The native HTTP client behind the price refresh and the Cursor client (libcurl).
//
// Headers go out exactly as set (no "Expect:", no Accept-Encoding, no cookie engine), except
// `Cookie`, which goes only to hosts of `cookieScope`: it is left out of a request to any
// other host, and once a redirect has led to another host it stays out for the rest of the
// request. Redirects are followed by the client itself, at most `maxRedirects`, and every
// hop's URL is checked against the allow-list before anything is sent, so a redirect cannot
// carry the request to a host outside it. The status returned is the final answer's; the
// body is whole. A failure without status: no connection, a URL outside the allow-list, a
// header that cannot be sent (CR or LF in its value), too many redirects, the time limit
// passing, or a body larger than the request's `maxBodyBytes` or `maxBodyBytes` here,
// whichever is smaller (the transfer stops there). Thread-safe: every call uses its own
// handle.

#include "zelk/core/http.hpp"
#include "zelk/core/http_scope.hpp"

#include <chrono>

namespace zelk::facilities {

struct HttpClientOptions {
    core::HttpScope scope = core::productionHttpScope();
    // For the whole request, redirects included.
    std::chrono::milliseconds timeLimit{30'000};
    int maxRedirects = 10;
    core::HttpScope cookieScope = core::cookieHttpScope();
    // No answer Zelk asks for comes near this.
    std::size_t maxBodyBytes = std::size_t{32} << 20;
};

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});

    core::Result<core::HttpResponse> fetch(const core::HttpRequest& request) const;

    // `fetch` as the operation the core is given; the client must outlive it.
    core::HttpFetch fetchFunction() const;

    const HttpClientOptions& options() const { return options_; }

private:
    HttpClientOptions options_;
};

} // namespace zelk::facilities
