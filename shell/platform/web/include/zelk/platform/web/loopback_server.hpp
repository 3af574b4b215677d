#pragma once
// The HTTP side of the web backend: serves the embedded page, carries the bridge over
// `POST /bridge?label=<label>&token=<token>` and events over Server-Sent Events on
// `GET /events?token=<token>[&label=<label>]`.
//
// Listens on 127.0.0.1 only. Every request whose Host is not this server's own, or that
// carries an Origin other than its own, is refused, so no web page the user visits can
// drive the bridge through DNS rebinding. Bridge and event requests also need the
// per-launch token, compared in constant time.
//
// Any local user can reach the port, so nothing a client without the token does may cost
// more than a little memory and a socket: each request is judged on its head alone (Host,
// Origin, token, method, path, declared body) before a byte of its body is read; a body is
// taken only by the bridge, up to kMaxBridgeBody, and never buffered otherwise; a head must
// arrive within a deadline; connections are capped, the longest idle one making room for a
// new one. One thread serves every connection without blocking (poll), so neither slow
// clients nor open event streams hold anything that other requests wait for; bridge
// requests are answered asynchronously.
//
// Every response carries `X-Content-Type-Options: nosniff`, a Content-Security-Policy that
// allows only the page's own origin (no inline script, no eval), `Referrer-Policy:
// no-referrer` (the page address holds the token) and `Cache-Control: no-store`.
//
// Threading: requests are served on the server's own thread; `deliver`, `stop` and a
// bridge reply may come from any thread.

#include "zelk/core/result.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::platform::web {

// 128 random bits from the system's random source, as 32 lower-case hex digits.
core::Result<std::string> makeToken();

// Equal texts, in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

inline constexpr std::size_t kMaxBridgeBody = std::size_t{1} << 20;

struct ServerLimits {
    // Open connections, event streams included; at the cap the one idle longest (waiting
    // for a request head) is closed to make room, or the newcomer when none is idle.
    std::size_t maxConnections = 256;
    // Event streams; the oldest is closed when one more opens (its page reconnects).
    std::size_t maxStreams = 64;
    // From a connection's opening, or the end of its last answer, to a complete head.
    std::chrono::milliseconds headDeadline{10'000};
    // From a head to the whole of its body.
    std::chrono::milliseconds bodyDeadline{10'000};
    // How long a bridge request waits for its answer.
    std::chrono::milliseconds answerTimeout{30'000};
    // How long an answer may wait for the client to take any of it.
    std::chrono::milliseconds writeStall{30'000};
    // What an event stream may hold unsent before it is closed as not read.
    std::size_t maxStreamBacklog = std::size_t{8} << 20;
    std::chrono::milliseconds keepAliveEvery{15'000};
};

class LoopbackServer {
public:
    // Answers a bridge request: the answer text, or none when there is no page of that
    // label. Any thread, at any time; only the first call counts, and a reply to a
    // connection that has gone is dropped.
    using Reply = std::function<void(std::optional<std::string> answer)>;
    // Takes one bridge request of the page labelled `label`. Called on the server thread,
    // which it must not block: it answers through `reply`, now or later.
    using BridgeHandler =
        std::function<void(const std::string& label, std::string body, Reply reply)>;

    LoopbackServer(std::string token, BridgeHandler bridge, ServerLimits limits = {});
    ~LoopbackServer(); // stops

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds 127.0.0.1:`port` (0: a free port), without SO_REUSEPORT, and starts serving;
    // answers the port. A port that another socket listens on is an error of kind
    // AddressInUse: "port N is in use".
    core::Result<int> start(int port);
    // Ends every event stream and the server; returns when its thread has ended.
    void stop();

    int port() const;
    const std::string& token() const;
    // "http://127.0.0.1:<port>" followed by `pageUrl` with the token added to its query.
    std::string address(std::string_view pageUrl) const;

    // Queues one message for every event stream opened for `label`.
    void deliver(const std::string& label, const std::string& message);
    std::size_t streamCount() const;
    // Open connections, event streams included.
    std::size_t connectionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zelk::platform::web
