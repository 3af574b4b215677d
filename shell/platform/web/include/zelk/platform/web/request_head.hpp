#pragma once
// The head of an HTTP/1.1 request (request line and header fields), read strictly: the web
// backend decides on a request from its head alone, before any byte of a body is read.
// Pure.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zelk::platform::web {

// A head larger than this is refused (431) before it is complete.
inline constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxHeaderFields = 64;

struct RequestHead {
    std::string method;
    std::string path;                                        // percent-decoded, without the query
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
    std::vector<std::pair<std::string, std::string>> fields; // names in lower case, in order
    bool keepAlive = true;                                   // HTTP/1.1 without "Connection: close"
    std::size_t contentLength = 0;                           // 0 when absent
    bool hasBody = false; // a Content-Length above 0, or a Transfer-Encoding
    bool hasTransferEncoding = false;

    // The value of the field named `name` (lower case); none when absent. Host and Origin
    // are never there twice.
    const std::string* field(std::string_view name) const;
    // The first value of the query parameter `name`; none when absent.
    const std::string* param(std::string_view name) const;
};

// Why a head is refused: the answer's status and a short reason that never repeats the
// request.
struct HeadRefusal {
    int status = 400;
    std::string reason;
};

// The length of the head at the start of `bytes`, up to and including the empty line that
// ends it; none while it is incomplete.
std::optional<std::size_t> requestHeadLength(std::string_view bytes);

// Reads a complete head as requestHeadLength found it. Refuses (400) anything but an
// origin-form target, lines that do not end in CRLF, folded or nameless fields, a missing
// or repeated Host, a repeated Origin or Content-Length, a Content-Length that is no number,
// a Transfer-Encoding beside a Content-Length, and more than kMaxHeaderFields fields; an
// HTTP version other than 1.0 and 1.1 is 505.
std::variant<RequestHead, HeadRefusal> parseRequestHead(std::string_view head);

} // namespace zelk::platform::web
