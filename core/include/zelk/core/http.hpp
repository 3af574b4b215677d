#pragma once
// The HTTP request operation the price refresh and the Cursor client are given.

#include "zelk/core/result.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zelk::core {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::map<std::string, std::string> headers; // sent exactly as set
    std::string body;
    // The answer's body may not be larger; 0 sets no limit.
    std::size_t maxBodyBytes = 0;
};

struct HttpResponse {
    int status = 0; // of the final answer after redirects
    std::string body;
};

// An error when no answer came (network, refusal by the allow-list, bad header,
// too many redirects, time limit).
using HttpFetch = std::function<Result<HttpResponse>(const HttpRequest&)>;

// Milliseconds since 1970-01-01T00:00:00Z.
using Clock = std::function<double()>;

} // namespace zelk::core
