#include "zelk/platform/web/loopback_server.hpp"

#include "zelk/page/page_assets.hpp"
#include "zelk/platform/web/request_head.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zelk::platform::web {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Only the page's own origin: its script and styles are files, never inline, never eval'd.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; font-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

// After a refusal the rest of what the client sends is read and dropped for a moment, so
// that it sees the answer rather than a reset; never more than this.
constexpr auto kDrainTime = 1s;
constexpr std::size_t kMaxDrainBytes = std::size_t{1} << 20;
constexpr std::size_t kReadChunk = 64 * 1024;
// Bounds one turn's accepts so that a burst of new clients cannot hold up the open connections.
// What is left stays in the listen queue, and the next poll reports it again.
constexpr int kAcceptsPerTurn = 64;

#if defined(__APPLE__)
constexpr int kSendFlags = 0; // SO_NOSIGPIPE on each socket instead
#else
// Sending to a client that has gone then fails with EPIPE, which flush handles by closing, instead
// of raising SIGPIPE, whose default action ends the process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

// Reads the current flags first so that setting O_NONBLOCK keeps the others. FD_CLOEXEC keeps the
// descriptor out of programs this process executes. On false, errno tells why and the descriptor
// is still open: closing it is up to the caller.
bool makeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Returns a descriptor that is already non-blocking, or a negative value with errno set; acceptNew
// chooses its next step by that errno.
int acceptNonBlocking(int listenFd) {
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (fd < 0) {
        return fd;
    }
#if defined(__APPLE__)
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    if (!makeNonBlocking(fd)) {
        // close may overwrite errno, so the reason is kept across it for the caller.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct Response {
    Response(int status, std::string contentType, std::string body)
        : status(status), contentType(std::move(contentType)), body(std::move(body)) {}

    int status = 200;
    std::string contentType;
    std::string body;
    bool withoutBody = false; // HEAD
    std::string allow;        // the Allow field of a 405
};

// Content-Length gives the size of the body even when withoutBody leaves the body out, so a HEAD
// answer has the same fields as the GET answer. On a kept connection the client relies on this
// length to find where the next answer starts.
std::string responseText(const Response& response, bool keepAlive) {
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       reasonPhrase(response.status) + "\r\n";
    text += "Content-Type: " + response.contentType + "\r\n";
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    text += "X-Content-Type-Options: nosniff\r\n";
    text += "Content-Security-Policy: " + std::string(kContentSecurityPolicy) + "\r\n";
    text += "Referrer-Policy: no-referrer\r\n";
    text += "Cache-Control: no-store\r\n";
    if (!response.allow.empty()) {
        text += "Allow: " + response.allow + "\r\n";
    }
    text += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!response.withoutBody) {
        text += response.body;
    }
    return text;
}

// The refusals say what was wrong in a few words and never repeat the request.
Response refusal(int status, const std::string& why) {
    return Response{status, "text/plain; charset=utf-8", "refused: " + why + "\n"};
}

// The text can hold a label taken from the percent-decoded query, which need not be valid UTF-8.
// With the replace handler dump substitutes the bad bytes; its default handler would throw on the
// server thread.
std::string bridgeRefusal(const std::string& why) {
    return nlohmann::json{{"error", why}, {"id", nullptr}, {"ok", false}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Builds one server-sent event. Each line of the message needs its own "data: " prefix, and the
// empty line ends the event: "a\nb" becomes "data: a\ndata: b\n\n". Without the split, a blank
// line inside the message would end the event early.
std::string eventFrame(const std::string& message) {
    std::string frame;
    std::size_t start = 0;
    while (true) {
        const auto end = message.find('\n', start);
        // For the last line `end` is npos; npos - start is still larger than what remains, and
        // substr cuts it to the rest of the message.
        frame += "data: " + message.substr(start, end - start) + "\n";
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return frame + "\n";
}

// A page request goes Head, Write; a bridge request goes Head, Body, Answer, Write. After Write
// the connection returns to Head when it is kept alive, or else passes to Drain. Stream is left
// only by closing. The phase decides what run polls for, what receive does with input and what an
// expired deadline means.
enum class Phase {
    Head,   // waiting for a request head (idle between requests too)
    Body,   // reading a bridge request's body
    Answer, // waiting for the bridge's answer
    Write,  // sending an answer
    Stream, // an event stream
    Drain,  // closing: the answer is out, the rest of the input is dropped
};

// The state of one client, touched by the server thread only. `in` holds received bytes not yet
// consumed, possibly the start of a following request. `out` holds what is to be sent, and its
// first `sent` bytes are already with the kernel; flush resets both once all is out.
struct Connection {
    int fd = -1;
    std::uint64_t id = 0;
    Phase phase = Phase::Head;
    std::string in;
    std::string out;
    std::size_t sent = 0;
    // Also the measure of age: makeRoom closes the connection in Head with the earliest `since`,
    // and openStream the stream with the earliest.
    Clock::time_point since;    // when the current phase began
    Clock::time_point deadline; // when it must have ended (streams: the next keep-alive)
    Clock::time_point progress; // when the client last took any of `out`
    bool keepAlive = true;
    std::size_t bodyLength = 0;
    std::string label;
    std::size_t drained = 0;
    // close sets this instead of erasing the entry, because callers may be looping over the map or
    // hold a pointer into it. sweep erases the entry in a later turn.
    bool closed = false;
};

// What other threads hand the server thread, with the pipe that wakes it.
struct Mailbox {
    struct Answer {
        std::uint64_t connection;
        // None means the bridge refused the label; `answer` turns that into a 403.
        std::optional<std::string> text;
    };
    std::mutex mutex;
    int wakeFd = -1; // the pipe's write end; -1 once the server has ended
    bool stopping = false;
    std::vector<Answer> answers;
    std::vector<std::pair<std::string, std::string>> deliveries;

    // The caller holds `mutex`, so wakeFd cannot be closed between the test and the write: stop
    // sets it to -1 under the same lock before closing the descriptor.
    void wakeLocked() const {
        if (wakeFd >= 0) {
            const char byte = 1;
            (void)!::write(wakeFd, &byte, 1); // a full pipe is a wake already pending
        }
    }
};

} // namespace

// Gives 16 random bytes as 32 lower-case hex digits; the byte 0xa7 becomes "a7". It reads
// /dev/urandom and turns to std::random_device when the file cannot be opened or gives fewer than
// 16 bytes. An error comes back only when that device throws as well.
core::Result<std::string> makeToken() {
    std::array<unsigned char, 16> bytes{};
    bool filled = false;
    if (std::FILE* random = std::fopen("/dev/urandom", "rb")) {
        filled = std::fread(bytes.data(), 1, bytes.size(), random) == bytes.size();
        std::fclose(random);
    }
    if (!filled) {
        try {
            std::random_device device;
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                const unsigned value = device();
                // Splits each 32-bit value into four bytes, lowest first, so four calls of the
                // device fill the 16 bytes.
                for (std::size_t j = 0; j < 4; ++j) {
                    bytes[i + j] = static_cast<unsigned char>(value >> (8 * j));
                }
            }
        } catch (const std::exception& error) {
            return core::Error{std::string("no random source for the access token: ") +
                               error.what()};
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 0xf];
    }
    return token;
}

bool sameSecret(std::string_view a, std::string_view b) {
    // The token's length is no secret; its content is.
    if (a.size() != b.size()) {
        return false;
    }
    // Collects the differing bits of every pair of bytes instead of returning at the first
    // mismatch, so the time taken does not show how many leading characters were right.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// Everything the server thread works on. token, bridge and limits are set by the constructor, port
// and the descriptors by start before the thread begins, and run reads them without a lock. The
// two counters are atomic because streamCount and connectionCount read them from outside.
struct LoopbackServer::Impl {
    std::string token;
    BridgeHandler bridge;
    ServerLimits limits;
    int port = 0;
    int listenFd = -1;
    int wakeReadFd = -1;
    // Shared so that a bridge reply can hold a weak reference and outlive the server.
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    std::thread thread;
    std::atomic<std::size_t> streams = 0;
    std::atomic<std::size_t> connectionsOpen = 0;

    // Server thread only.
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::uint64_t nextId = 1;
    bool acceptPaused = false; // out of file descriptors until one closes

    // ---- the policy: what a head asks for, and whether it may ----

    bool ownHost(const std::string& host) const {
        const std::string value = lower(host);
        const std::string suffix = ":" + std::to_string(port);
        return value == "127.0.0.1" + suffix || value == "localhost" + suffix;
    }

    bool ownOrigin(const std::string& origin) const {
        const std::string value = lower(origin);
        const std::string suffix = ":" + std::to_string(port);
        return value == "http://127.0.0.1" + suffix || value == "http://localhost" + suffix;
    }

    bool hasToken(const RequestHead& head) const {
        const std::string* given = head.param("token");
        return given != nullptr && sameSecret(*given, token);
    }

    // Applies the rules to a parsed head, in order: Host and Origin for every path, then the path,
    // and for /bridge and /events the method, the token and the body. Page files need no token.
    // Each branch ends in respond, openStream or the Body phase, so the connection has left Head
    // or been answered on return.
    void decide(Connection& conn, const RequestHead& head, Clock::time_point now) {
        conn.keepAlive = head.keepAlive;
        // The dereference rests on parseRequestHead refusing a head without Host; loosening that
        // rule would make this a null pointer.
        if (!ownHost(*head.field("host"))) {
            return respond(conn, refusal(403, "foreign Host"), now, false);
        }
        // A request without Origin passes. One that carries the field must name this server, so
        // the value "null" is refused.
        if (const std::string* origin = head.field("origin"); origin && !ownOrigin(*origin)) {
            return respond(conn, refusal(403, "foreign Origin"), now, false);
        }
        if (head.path == "/bridge") {
            if (head.method != "POST") {
                Response answer = refusal(405, "the bridge takes POST");
                answer.allow = "POST";
                return respond(conn, answer, now, false);
            }
            if (!hasToken(head)) {
                return respond(conn, refusal(403, "missing or wrong token"), now, false);
            }
            if (head.hasTransferEncoding || head.field("content-length") == nullptr) {
                return respond(conn, refusal(411, "a bridge request needs a Content-Length"), now,
                               false);
            }
            // Checked before entering Body, so a body over the limit is refused on its declared
            // length and never collected.
            if (head.contentLength > kMaxBridgeBody) {
                return respond(conn, refusal(413, "a bridge request is at most 1 MiB"), now, false);
            }
            const std::string* label = head.param("label");
            conn.label = label ? *label : "";
            conn.bodyLength = head.contentLength;
            enter(conn, Phase::Body, now, now + limits.bodyDeadline);
            return takeBody(conn, now);
        }
        if (head.path == "/events") {
            if (head.method != "GET") {
                Response answer = refusal(405, "events take GET");
                answer.allow = "GET";
                return respond(conn, answer, now, false);
            }
            if (!hasToken(head)) {
                return respond(conn, refusal(403, "missing or wrong token"), now, false);
            }
            if (head.hasBody) {
                return respond(conn, refusal(413, "no body is taken here"), now, false);
            }
            const std::string* label = head.param("label");
            return openStream(conn, label ? *label : "popover", now);
        }
        if (head.method != "GET" && head.method != "HEAD") {
            Response answer = refusal(405, "the page takes GET");
            answer.allow = "GET, HEAD";
            return respond(conn, answer, now, false);
        }
        if (head.hasBody) {
            return respond(conn, refusal(413, "no body is taken here"), now, false);
        }
        const page::PageAsset* asset = page::findPageAsset(head.path);
        if (asset == nullptr) {
            return respond(conn, refusal(404, "no such page file"), now, false);
        }
        Response answer{200, std::string(asset->mimeType), std::string(asset->content)};
        answer.withoutBody = head.method == "HEAD";
        respond(conn, answer, now, true);
    }

    // ---- connections ----

    void enter(Connection& conn, Phase phase, Clock::time_point now, Clock::time_point deadline) {
        conn.phase = phase;
        conn.since = now;
        conn.deadline = deadline;
    }

    // May be called repeatedly; only the first call counts. The phase must still be the current
    // one, as it tells whether a stream has to be uncounted.
    void close(Connection& conn) {
        if (conn.closed) {
            return;
        }
        conn.closed = true;
        if (conn.phase == Phase::Stream) {
            --streams;
        }
        ::close(conn.fd);
        conn.fd = -1;
        --connectionsOpen;
        // A descriptor is free again, so run may poll the listening socket once more.
        acceptPaused = false;
    }

    // A refusal is followed by closing: the body it did not read must not be taken for the
    // next request.
    void respond(Connection& conn, const Response& response, Clock::time_point now, bool ok) {
        conn.keepAlive = conn.keepAlive && ok;
        conn.out += responseText(response, conn.keepAlive);
        conn.progress = now;
        enter(conn, Phase::Write, now, now + limits.writeStall);
        flush(conn, now);
    }

    // Does nothing until the whole body is in `in`; serveBuffered calls it again as more arrives.
    // A body of length 0 is complete at once. Bytes beyond bodyLength stay in `in` as the start of
    // the next request.
    void takeBody(Connection& conn, Clock::time_point now) {
        if (conn.in.size() < conn.bodyLength) {
            return;
        }
        std::string body = conn.in.substr(0, conn.bodyLength);
        conn.in.erase(0, conn.bodyLength);
        enter(conn, Phase::Answer, now, now + limits.answerTimeout);
        // The handler may reply from another thread and after the server is gone; the lock on the
        // weak pointer then fails and the reply is dropped.
        std::weak_ptr<Mailbox> box = mailbox;
        // The reply names the connection by id rather than by pointer, since the connection may
        // have been erased by then. Ids count upwards, so a late reply does not reach a newer
        // client.
        const std::uint64_t id = conn.id;
        auto answered = std::make_shared<std::atomic<bool>>(false);
        bridge(conn.label, std::move(body), [box, id, answered](std::optional<std::string> answer) {
            // Only the first call of the reply counts, whichever thread makes it.
            if (answered->exchange(true)) {
                return;
            }
            if (auto mailbox = box.lock()) {
                std::lock_guard lock(mailbox->mutex);
                mailbox->answers.push_back({id, std::move(answer)});
                mailbox->wakeLocked();
            }
        });
    }

    void answer(Connection& conn, const std::optional<std::string>& text, Clock::time_point now) {
        if (!text) {
            respond(
                conn,
                Response{403, "application/json",
                         bridgeRefusal("not allowed: no window labelled \"" + conn.label + "\"")},
                now, false);
            return;
        }
        respond(conn, Response{200, "application/json", *text}, now, true);
    }

    void openStream(Connection& conn, std::string label, Clock::time_point now) {
        // At the cap the oldest stream is closed in favour of the new one, so a reloaded page is
        // served even when its earlier streams still look open.
        if (streams >= limits.maxStreams) {
            Connection* oldest = nullptr;
            for (auto& [id, other] : connections) {
                if (!other->closed && other->phase == Phase::Stream &&
                    (oldest == nullptr || other->since < oldest->since)) {
                    oldest = other.get();
                }
            }
            if (oldest != nullptr) {
                close(*oldest);
            }
        }
        conn.label = std::move(label);
        // The answer carries no length; the stream ends when the connection does.
        conn.keepAlive = false;
        conn.out += "HTTP/1.1 200 OK\r\n"
                    "Content-Type: text/event-stream\r\n"
                    "X-Content-Type-Options: nosniff\r\n"
                    "Content-Security-Policy: " +
                    std::string(kContentSecurityPolicy) +
                    "\r\n"
                    "Cache-Control: no-store\r\n"
                    "Connection: close\r\n\r\n"
                    // Tells the page at once that it is subscribed.
                    "retry: 1000\n: subscribed\n\n";
        conn.progress = now;
        enter(conn, Phase::Stream, now, now + limits.keepAliveEvery);
        // Counted before flush, because flush may close the connection and close then takes the
        // stream off the count.
        ++streams;
        flush(conn, now);
    }

    // Used for events and keep-alive comments alike. The text joins what still waits in `out`, and
    // the backlog limit is tested before sending, so one text longer than the limit closes even an
    // idle stream.
    void queueOnStream(Connection& conn, std::string_view text, Clock::time_point now) {
        if (conn.out.size() - conn.sent == 0) {
            // Without this a stream quiet for 20 seconds would look stalled for 20 seconds as soon
            // as a send had to wait, and expire could close it at once.
            conn.progress = now; // nothing was waiting: no stall so far
        }
        conn.out += text;
        if (conn.out.size() - conn.sent > limits.maxStreamBacklog) {
            close(conn); // a page that does not read reconnects and reads the cache
            return;
        }
        flush(conn, now);
    }

    // Sends until `out` is empty or the socket is full; in the latter case run polls for POLLOUT
    // and calls again. Once a Write is complete it moves the connection on, to Head or to Drain.
    // It does not serve requests already buffered: callers do that through serveBuffered.
    void flush(Connection& conn, Clock::time_point now) {
        while (!conn.closed && conn.sent < conn.out.size()) {
            const ssize_t n = ::send(conn.fd, conn.out.data() + conn.sent,
                                     conn.out.size() - conn.sent, kSendFlags);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    close(conn);
                }
                return;
            }
            conn.sent += static_cast<std::size_t>(n);
            conn.progress = now;
            if (conn.phase == Phase::Write) {
                // The limit is on a stall, not on the whole answer: a slow client keeps its
                // connection as long as it goes on taking bytes.
                conn.deadline = now + limits.writeStall;
            }
        }
        if (conn.closed || conn.sent < conn.out.size()) {
            return;
        }
        conn.out.clear();
        conn.sent = 0;
        if (conn.phase != Phase::Write) {
            return;
        }
        if (!conn.keepAlive) {
            ::shutdown(conn.fd, SHUT_WR);
            // Whatever is left belongs to a body that was not read or to later requests; clearing
            // it keeps it from being parsed.
            conn.in.clear();
            enter(conn, Phase::Drain, now, now + kDrainTime);
            return;
        }
        enter(conn, Phase::Head, now, now + limits.headDeadline);
    }

    // Requests that came in together are served one after the other, in a loop rather than
    // by recursion, however many there are.
    void serveBuffered(Connection& conn, Clock::time_point now) {
        while (!conn.closed && conn.phase == Phase::Head && !conn.in.empty()) {
            const std::size_t before = conn.in.size();
            takeHead(conn, now);
            // Still in Head with nothing consumed means more input is needed. An answered request
            // also ends in Head but has shortened `in`, so the loop goes on to the next one.
            if (conn.phase == Phase::Head && conn.in.size() == before) {
                return; // the head is not complete yet
            }
        }
        if (!conn.closed && conn.phase == Phase::Body) {
            takeBody(conn, now);
        }
    }

    // Takes at most one head from the front of `in`. An incomplete head of exactly 16384 bytes may
    // still wait for more; one byte further it is refused.
    void takeHead(Connection& conn, Clock::time_point now) {
        const auto length = requestHeadLength(conn.in);
        if (!length) {
            if (conn.in.size() > kMaxRequestHeadBytes) {
                respond(conn, refusal(431, "request head too large"), now, false);
            }
            return;
        }
        // A single read can bring up to 64 KiB, so a complete head of 20000 bytes can arrive at
        // once and would pass the check above.
        if (*length > kMaxRequestHeadBytes) {
            return respond(conn, refusal(431, "request head too large"), now, false);
        }
        auto parsed = parseRequestHead(std::string_view(conn.in).substr(0, *length));
        // The parsed head owns its strings, so the bytes can go. They must go before decide runs,
        // because takeBody expects the body at the start of `in`.
        conn.in.erase(0, *length);
        if (auto* refused = std::get_if<HeadRefusal>(&parsed)) {
            return respond(conn, refusal(refused->status, refused->reason), now, false);
        }
        decide(conn, std::get<RequestHead>(parsed), now);
    }

    // Reads until the socket is empty, the connection closes or a request is under way. A client
    // that closes its sending side (recv gives 0) is treated as gone.
    void receive(Connection& conn, Clock::time_point now) {
        char chunk[kReadChunk];
        while (!conn.closed) {
            // A head or body never needs more than its limit in memory.
            const bool keeps = conn.phase == Phase::Head || conn.phase == Phase::Body;
            const ssize_t n = ::recv(conn.fd, chunk, sizeof chunk, 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    close(conn);
                }
                return;
            }
            if (n == 0) {
                close(conn);
                return;
            }
            if (conn.phase == Phase::Drain) {
                conn.drained += static_cast<std::size_t>(n);
                if (conn.drained > kMaxDrainBytes) {
                    close(conn);
                }
                continue;
            }
            if (!keeps) {
                continue; // a stream's client has nothing to say
            }
            conn.in.append(chunk, static_cast<std::size_t>(n));
            serveBuffered(conn, now);
            // Stop reading once a request is being served; what follows waits in the socket.
            if (conn.phase != Phase::Head && conn.phase != Phase::Body &&
                conn.phase != Phase::Drain) {
                return;
            }
            if (conn.phase == Phase::Head && conn.in.size() > kMaxRequestHeadBytes) {
                return;
            }
        }
    }

    // At the cap the connection idle longest (no request in progress) gives way.
    bool makeRoom() {
        Connection* idlest = nullptr;
        for (auto& [id, conn] : connections) {
            if (!conn->closed && conn->phase == Phase::Head &&
                (idlest == nullptr || conn->since < idlest->since)) {
                idlest = conn.get();
            }
        }
        if (idlest == nullptr) {
            return false;
        }
        close(*idlest);
        return true;
    }

    void acceptNew(Clock::time_point now) {
        for (int i = 0; i < kAcceptsPerTurn; ++i) {
            const int fd = acceptNonBlocking(listenFd);
            if (fd < 0) {
                // An interrupted call, or a client that left the queue before it was accepted: the
                // next one may still be waiting.
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Room for the next one, or wait until a connection ends.
                    if (!makeRoom()) {
                        acceptPaused = true;
                        return;
                    }
                    continue;
                }
                return; // EAGAIN: none waiting
            }
            // With no connection to give up, the newcomer is closed without an answer and the loop
            // goes on emptying the queue.
            if (connectionsOpen >= limits.maxConnections && !makeRoom()) {
                ::close(fd);
                continue;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto conn = std::make_unique<Connection>();
            conn->fd = fd;
            conn->id = nextId++;
            enter(*conn, Phase::Head, now, now + limits.headDeadline);
            ++connectionsOpen;
            connections.emplace(conn->id, std::move(conn));
        }
    }

    void sweep() {
        std::erase_if(connections, [](const auto& entry) { return entry.second->closed; });
    }

    // Streams are judged by two clocks: no progress for writeStall while output waits closes them,
    // and a passed deadline only sends a keep-alive comment. In the other phases a passed deadline
    // ends the wait.
    void expire(Clock::time_point now) {
        for (auto& [id, conn] : connections) {
            if (conn->closed) {
                continue;
            }
            if (conn->phase == Phase::Stream) {
                if (conn->sent < conn->out.size() && now - conn->progress >= limits.writeStall) {
                    close(*conn);
                } else if (now >= conn->deadline) {
                    conn->deadline = now + limits.keepAliveEvery;
                    queueOnStream(*conn, ": keep-alive\n\n", now);
                }
                continue;
            }
            if (now < conn->deadline) {
                continue;
            }
            if (conn->phase == Phase::Answer) {
                // The connection is not kept, so a reply that comes after this finds it out of the
                // Answer phase or gone, and cannot be taken for the answer to a later request.
                respond(*conn,
                        Response{200, "application/json",
                                 bridgeRefusal("no answer from the native side in time")},
                        now, false);
            } else {
                close(*conn); // a head, body or answer that did not come in time
            }
        }
    }

    void takeMail(Clock::time_point now, bool& stopping) {
        std::vector<Mailbox::Answer> answers;
        std::vector<std::pair<std::string, std::string>> deliveries;
        {
            // The lists are swapped out and the lock released before any of them is handled.
            // Serving a buffered request can call the bridge handler, and a reply made inside that
            // call locks this same mutex.
            std::lock_guard lock(mailbox->mutex);
            answers.swap(mailbox->answers);
            deliveries.swap(mailbox->deliveries);
            stopping = mailbox->stopping;
        }
        for (const auto& [id, text] : answers) {
            auto found = connections.find(id);
            if (found != connections.end() && !found->second->closed &&
                found->second->phase == Phase::Answer) {
                answer(*found->second, text, now);
                // Requests that arrived behind this one are already in `in`; poll would not report
                // them, so they are served here.
                serveBuffered(*found->second, now);
            }
        }
        for (const auto& [label, message] : deliveries) {
            const std::string frame = eventFrame(message);
            // Each open stream with this label gets the event. With none open, the message is
            // dropped, not kept for a later one.
            for (auto& [id, conn] : connections) {
                if (!conn->closed && conn->phase == Phase::Stream && conn->label == label) {
                    queueOnStream(*conn, frame, now);
                }
            }
        }
    }

    // The body of the server thread. Mail comes first in each turn, so a stop request is seen
    // before any more work; on leaving, all connections are closed.
    void run() {
        std::vector<pollfd> polled;
        std::vector<Connection*> polledConnections;
        while (true) {
            auto now = Clock::now();
            bool stopping = false;
            takeMail(now, stopping);
            if (stopping) {
                break;
            }
            expire(now);
            sweep();

            polled.clear();
            polledConnections.clear();
            polled.push_back({wakeReadFd, POLLIN, 0});
            // poll skips a negative descriptor. While accepting is paused the listening socket
            // would stay readable, and polling it would make the loop spin.
            polled.push_back({acceptPaused ? -1 : listenFd, POLLIN, 0});
            auto next = now + 60s;
            for (auto& [id, conn] : connections) {
                short events = 0;
                switch (conn->phase) {
                case Phase::Head:
                case Phase::Body:
                case Phase::Drain:
                    events = POLLIN;
                    break;
                case Phase::Answer:
                    // No input is asked for while the bridge works, so further requests wait in
                    // the socket. poll still reports errors and hang-ups.
                    break;
                case Phase::Write:
                    events = POLLOUT;
                    break;
                case Phase::Stream:
                    events =
                        static_cast<short>(POLLIN | (conn->sent < conn->out.size() ? POLLOUT : 0));
                    if (conn->sent < conn->out.size()) {
                        next = std::min(next, conn->progress + limits.writeStall);
                    }
                    break;
                }
                next = std::min(next, conn->deadline);
                polled.push_back({conn->fd, events, 0});
                polledConnections.push_back(conn.get());
            }
            // Rounded up, because a wait of 0.4 ms cut to 0 would spin until the deadline. A
            // deadline already past gives 0, and the 60 s start value of `next` bounds the wait.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                std::max(next - now, Clock::duration{}));
            const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
            // After EINTR every revents is still 0, so the rest of the turn does nothing and the
            // loop starts over.
            if (ready < 0 && errno != EINTR) {
                break;
            }
            // Taken again because poll may have slept for long; deadlines set below would
            // otherwise be counted from before the sleep.
            now = Clock::now();
            if (polled[0].revents & POLLIN) {
                char scratch[256];
                // Empties the non-blocking pipe before the next takeMail. Mail posted after that
                // takeMail leaves a new byte, so its wake is not lost.
                while (::read(wakeReadFd, scratch, sizeof scratch) > 0) {
                }
            }
            if (polled[1].revents & POLLIN) {
                acceptNew(now);
            }
            for (std::size_t i = 0; i < polledConnections.size(); ++i) {
                Connection& conn = *polledConnections[i];
                const short revents = polled[i + 2].revents;
                // Accepting above or handling an earlier entry may have closed this connection.
                // Its descriptor number may already belong to a new client, so the old revents
                // must not be used.
                if (conn.closed || revents == 0) {
                    continue;
                }
                if (revents & (POLLERR | POLLNVAL)) {
                    close(conn);
                    continue;
                }
                if (revents & POLLOUT) {
                    flush(conn, now);
                    // If the answer is out and the connection kept, requests already in `in` are
                    // served now; no further input may come to trigger them.
                    serveBuffered(conn, now);
                }
                if (conn.closed) {
                    continue;
                }
                if (revents & (POLLIN | POLLHUP)) {
                    if (conn.phase == Phase::Answer || conn.phase == Phase::Write) {
                        if (revents & POLLHUP) {
                            close(conn); // gone before its answer
                        }
                    } else {
                        receive(conn, now);
                    }
                }
            }
        }
        for (auto& [id, conn] : connections) {
            close(*conn);
        }
        connections.clear();
    }
};

LoopbackServer::LoopbackServer(std::string token, BridgeHandler bridge, ServerLimits limits)
    : impl_(std::make_unique<Impl>()) {
    impl_->token = std::move(token);
    impl_->bridge = std::move(bridge);
    impl_->limits = limits;
}

LoopbackServer::~LoopbackServer() {
    stop();
}

// Calling it again while the thread runs changes nothing and returns the port in use, whatever
// port is asked for.
core::Result<int> LoopbackServer::start(int port) {
    Impl& impl = *impl_;
    if (impl.thread.joinable()) {
        return impl.port;
    }
    // The cast to 16 bits below would turn 65536 into 0, which asks for any free port instead of
    // failing.
    if (port < 0 || port > 65535) {
        return core::Error{"cannot listen on 127.0.0.1:" + std::to_string(port) + ": no such port"};
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || !makeNonBlocking(fd)) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return core::Error{std::string("cannot open a socket: ") + std::strerror(error)};
    }
    // Lets a restart take its port back from connections still closing; unlike
    // SO_REUSEPORT it never lets a second listener share the port.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EADDRINUSE) {
            return core::Error{"port " + std::to_string(port) + " is in use",
                               core::ErrorKind::AddressInUse};
        }
        return core::Error{"cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                           std::strerror(error)};
    }
    // With port 0 the system picks the port; getsockname reads it back for the answer, the Host
    // and Origin checks and the addresses.
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    int wake[2];
    if (::pipe(wake) != 0 || !makeNonBlocking(wake[0]) || !makeNonBlocking(wake[1])) {
        const int error = errno;
        ::close(fd);
        return core::Error{std::string("cannot start the server: ") + std::strerror(error)};
    }
    impl.listenFd = fd;
    impl.port = ntohs(address.sin_port);
    impl.wakeReadFd = wake[0];
    {
        std::lock_guard lock(impl.mailbox->mutex);
        impl.mailbox->wakeFd = wake[1];
    }
    // The thread keeps a reference to Impl, so Impl must outlive it; the destructor sees to that
    // by calling stop, which joins.
    impl.thread = std::thread([&impl] { impl.run(); });
    return impl.port;
}

// May be called before start or more than once; then there is nothing to join or close. It must
// not be called on the server thread, for instance from within the bridge handler, since a thread
// cannot join itself.
void LoopbackServer::stop() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mailbox->mutex);
        impl.mailbox->stopping = true;
        impl.mailbox->wakeLocked();
    }
    if (impl.thread.joinable()) {
        impl.thread.join();
    }
    int wakeFd = -1;
    {
        std::lock_guard lock(impl.mailbox->mutex);
        // Taken under the lock, so a late reply sees -1 and does not write to a descriptor that is
        // closed or used for something else.
        wakeFd = std::exchange(impl.mailbox->wakeFd, -1);
    }
    for (int* fd : {&impl.listenFd, &impl.wakeReadFd, &wakeFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

int LoopbackServer::port() const {
    return impl_->port;
}

const std::string& LoopbackServer::token() const {
    return impl_->token;
}

// The page URL must start with "/", as it is appended right after the port. "/" gets "?token=",
// and "/?a=b", which already has a query, gets "&token=".
std::string LoopbackServer::address(std::string_view pageUrl) const {
    std::string url = "http://127.0.0.1:" + std::to_string(impl_->port);
    url += pageUrl.empty() ? "/" : pageUrl;
    url += url.find('?') == std::string::npos ? "?token=" : "&token=";
    url += impl_->token;
    return url;
}

// For any thread: it only queues the message and wakes the server thread, without waiting for it
// to be sent. Before start and once stopping has begun, the message is dropped silently.
void LoopbackServer::deliver(const std::string& label, const std::string& message) {
    std::lock_guard lock(impl_->mailbox->mutex);
    if (impl_->mailbox->stopping || impl_->mailbox->wakeFd < 0) {
        return;
    }
    impl_->mailbox->deliveries.emplace_back(label, message);
    impl_->mailbox->wakeLocked();
}

std::size_t LoopbackServer::streamCount() const {
    return impl_->streams;
}

std::size_t LoopbackServer::connectionCount() const {
    return impl_->connectionsOpen;
}

} // namespace zelk::platform::web
