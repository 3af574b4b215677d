/*
 * Sends one request through libcurl and follows redirects in its own loop, so that each hop passes
 * the same checks before it is sent. The method and headers are validated once; then every round
 * judges the URL, drops the cookie where it may not go, sets the handle up afresh and performs the
 * transfer. A Hop carries the request from one round to the next, and followRedirect rewrites it
 * in between. Handle, URL, header list and body sink are local to the call, so concurrent calls
 * share only the options, which fetch does not change.
 */
#include "zelk/facilities/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zelk::facilities {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Url = std::unique_ptr<CURLU, UrlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using CurlText = std::unique_ptr<char, TextDeleter>;

// Global initialisation is not thread-safe in every libcurl, hence call_once. The constructor
// calls this, so it has run before fetch makes a handle.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The characters HTTP permits in a method or header name. The cast matters: isalnum is undefined
// for a negative char.
bool isTokenChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The map's keys are case-sensitive but header names are not, so a lookup by key would miss
// "content-type".
bool hasHeader(const std::map<std::string, std::string>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return equalsIgnoreCase(header.first, name); });
}

// Header values are never quoted: one of them may be a credential.
core::Result<void> checkRequest(const core::HttpRequest& request) {
    if (!isToken(request.method)) {
        return core::Error{"cannot send request to " + request.url + ": method \"" +
                           request.method + "\" is not a valid HTTP method"};
    }
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name)) {
            return core::Error{"cannot send request to " + request.url + ": header name \"" + name +
                               "\" is not valid"};
        }
        // The length is given so that the NUL belongs to the set. A line break in a value would
        // begin a header of its own.
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
            return core::Error{"cannot send request to " + request.url + ": the value of header " +
                               name + " holds a line break or NUL"};
        }
    }
    return {};
}

// Answers an empty string both for a part that is absent and for one that cannot be read.
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return {};
    }
    CurlText owned(text);
    return std::string(text);
}

// The parsed URL, which curl then uses as is, so the allow-list judges exactly the
// host that will be contacted.
core::Result<Url> allowedUrl(const std::string& text, const core::HttpScope& scope) {
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return core::Error{"cannot send request to " + text + ": not a valid URL"};
    }
    if (!urlPart(url.get(), CURLUPART_USER).empty() ||
        !urlPart(url.get(), CURLUPART_PASSWORD).empty()) {
        return core::Error{"request to " + text + " refused: user information in the URL"};
    }
    std::string scheme = urlPart(url.get(), CURLUPART_SCHEME);
    std::string host = urlPart(url.get(), CURLUPART_HOST);
    // libcurl gives an IPv6 host in brackets; the scope is asked about "::1", not "[::1]".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // The flag fills in the scheme's port when the URL names none: 443 for https.
    std::string port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    int portNumber = 0;
    // At most five digits keep stoi within range; any other text leaves the port at 0.
    if (!port.empty() && port.size() <= 5 &&
        std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        portNumber = std::stoi(port);
    }
    if (!scope.allows(scheme, host, portNumber)) {
        return core::Error{"request to " + text + " refused: outside the HTTP allow-list"};
    }
    return url;
}

struct BodySink {
    std::string body;
    std::size_t maxBytes = 0; // 0: no limit
    bool tooLarge = false;
};

// Taking fewer bytes than offered makes libcurl abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto& sink = *static_cast<BodySink*>(target);
    const std::size_t bytes = size * count;
    // The body never outgrows a non-zero limit, so the subtraction cannot wrap. With a limit of 10
    // and 8 bytes held, a chunk of 2 still fits and a chunk of 3 stops the transfer.
    if (sink.maxBytes != 0 && bytes > sink.maxBytes - sink.body.size()) {
        sink.tooLarge = true;
        return 0;
    }
    sink.body.append(data, bytes);
    return bytes;
}

// Whole mebibytes read as such: 33554432 gives "32 MiB", 1500000 gives "1500000 bytes".
std::string byteCount(std::size_t bytes) {
    if (bytes % (1u << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// The request as the next round will send it. It is a copy, so headers and body can be dropped
// without touching the caller's request.
struct Hop {
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
    bool leftCookieScope = false;
};

// The credential stays home: never sent outside the cookie scope, and never again once a
// redirect has gone elsewhere, wherever the next one leads.
void keepCookieHome(Hop& hop, const core::HttpScope& cookieScope) {
    hop.leftCookieScope = hop.leftCookieScope || !cookieScope.allows(hop.url);
    if (!hop.leftCookieScope) {
        return;
    }
    // Goes through the whole map, since "Cookie" and "cookie" can both be keys in it.
    for (auto it = hop.headers.begin(); it != hop.headers.end();) {
        it = equalsIgnoreCase(it->first, "Cookie") ? hop.headers.erase(it) : std::next(it);
    }
}

// Other 3xx answers, such as 304, are handed to the caller as final.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The method and body a redirect continues with, as browsers do: 303 turns anything but
// HEAD into a body-less GET, 301 and 302 do so for POST; 307 and 308 keep both.
void followRedirect(Hop& hop, long status, std::string location) {
    // A PUT answered with 303 goes on as GET, while a PUT answered with 302 stays a PUT and keeps
    // its body.
    const bool toGet = (status == 303 && hop.method != "HEAD") ||
                       ((status == 301 || status == 302) && hop.method == "POST");
    if (toGet) {
        hop.method = "GET";
        hop.body.clear();
        // Headers that describe the body must go with it, or the GET would announce content it
        // does not have.
        for (auto it = hop.headers.begin(); it != hop.headers.end();) {
            const auto& name = it->first;
            if (equalsIgnoreCase(name, "Content-Type") ||
                equalsIgnoreCase(name, "Content-Length") ||
                equalsIgnoreCase(name, "Content-Encoding") ||
                equalsIgnoreCase(name, "Content-Language") ||
                equalsIgnoreCase(name, "Content-Location")) {
                it = hop.headers.erase(it);
            } else {
                ++it;
            }
        }
    }
    hop.url = std::move(location);
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
    initialiseCurlOnce();
}

core::HttpFetch HttpClient::fetchFunction() const {
    return [this](const core::HttpRequest& request) { return fetch(request); };
}

core::Result<core::HttpResponse> HttpClient::fetch(const core::HttpRequest& request) const {
    if (auto checked = checkRequest(request); !checked) {
        return checked.error();
    }
    // One deadline for all hops: with a limit of 30 s, a first hop that takes 12 s leaves 18 s for
    // the next.
    const auto deadline = Clock::now() + options_.timeLimit;
    const std::string limitText = std::to_string(options_.timeLimit.count()) + " ms";
    Easy easy(curl_easy_init());
    if (!easy) {
        return core::Error{"cannot send request to " + request.url + ": libcurl failed to start"};
    }
    Hop hop{request.method, request.url, request.headers, request.body};
    const std::size_t maxBodyBytes = request.maxBodyBytes == 0
                                         ? options_.maxBodyBytes
                                         : std::min(request.maxBodyBytes, options_.maxBodyBytes);
    for (int redirects = 0;; ++redirects) {
        auto url = allowedUrl(hop.url, options_.scope);
        if (!url) {
            return url.error();
        }
        keepCookieHome(hop, options_.cookieScope);
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // libcurl takes a timeout of 0 as no limit, so a remainder that rounds down to 0 ms must
        // end the request here.
        if (remaining.count() <= 0) {
            return core::Error{"request to " + hop.url + " failed: no answer within " + limitText};
        }

        CURL* handle = easy.get();
        // Clears the previous hop's options, such as its method and body pointer, but keeps open
        // connections for reuse.
        curl_easy_reset(handle);
        // libcurl does not take over the parsed URL, so it has to live until the transfer has
        // ended.
        curl_easy_setopt(handle, CURLOPT_CURLU, url->get());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // If libcurl followed redirects itself, the next host would escape both the allow-list and
        // the cookie check.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals, which would affect the whole multi-threaded process.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));

        curl_slist* raw = nullptr;
        auto add = [&raw](const std::string& line) {
            // A failed append returns null and leaves the old list intact, so raw keeps pointing
            // at what must be freed.
            curl_slist* next = curl_slist_append(raw, line.c_str());
            if (next) {
                raw = next;
            }
            return next != nullptr;
        };
        bool listOk = true;
        for (const auto& [name, value] : hop.headers) {
            // "Name;" is libcurl's way of sending a header with an empty value.
            listOk = listOk && add(value.empty() ? name + ";" : name + ": " + value);
        }
        // Nothing of libcurl's own where the program set nothing.
        listOk = listOk && add("Expect:");
        // libcurl would otherwise label a POST body as form data; a name with nothing after the
        // colon suppresses the header.
        if (!hasHeader(hop.headers, "Content-Type")) {
            listOk = listOk && add("Content-Type:");
        }
        // Owned before the check, so a partly built list is freed as well. libcurl does not copy
        // the list, which therefore has to outlive the transfer.
        HeaderList headerList(raw);
        if (!listOk) {
            return core::Error{"cannot send request to " + hop.url + ": out of memory"};
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
        if (!hasHeader(hop.headers, "User-Agent")) {
            curl_easy_setopt(handle, CURLOPT_USERAGENT, "Zelk");
        }

        if (hop.method == "GET") {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        } else if (hop.method == "HEAD") {
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        } else {
            if (hop.method == "POST") {
                curl_easy_setopt(handle, CURLOPT_POST, 1L);
            } else {
                curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
            }
            // An empty POST still sets its body; without one libcurl would read the data from its
            // read callback, by default standard input.
            if (hop.method == "POST" || !hop.body.empty()) {
                // The explicit size lets a body with NUL bytes go out whole. libcurl keeps only
                // the pointer, so hop.body must stay unchanged until the transfer ends.
                curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(hop.body.size()));
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, hop.body.data());
            }
        }

        // Fresh for each hop, so a redirect's own body is discarded and does not count towards the
        // final answer's limit.
        BodySink sink;
        sink.maxBytes = maxBodyBytes;
        // An answer that says up front it is too large is not even begun.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

        CURLcode code = curl_easy_perform(handle);
        // Tested before the general failure, because a transfer stopped by appendBody comes back
        // as a mere write error.
        if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            return core::Error{"request to " + hop.url + " failed: the answer is larger than " +
                               byteCount(sink.maxBytes)};
        }
        // Names the limit of the whole request, not the smaller remainder this hop was given.
        if (code == CURLE_OPERATION_TIMEDOUT) {
            return core::Error{"request to " + hop.url + " failed: no answer within " + limitText};
        }
        if (code != CURLE_OK) {
            return core::Error{"request to " + hop.url + " failed: " + curl_easy_strerror(code)};
        }
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // libcurl has already resolved a relative Location against the current URL. The text
        // belongs to the handle; followRedirect receives a copy before the next reset.
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
        // A redirect status without a target is a final answer too, and so is an error status such
        // as 404.
        if (!isRedirect(status) || location == nullptr) {
            return core::HttpResponse{static_cast<int>(status), std::move(sink.body)};
        }
        // With a maximum of 10, the tenth redirect is met at count 9 and followed; the eleventh,
        // at count 10, fails.
        if (redirects >= options_.maxRedirects) {
            return core::Error{"request to " + request.url + " failed: more than " +
                               std::to_string(options_.maxRedirects) + " redirects"};
        }
        followRedirect(hop, status, location);
    }
}

} // namespace zelk::facilities
