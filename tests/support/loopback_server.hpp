/*
 * Construction binds a port, starts a listener thread and returns once the server is running, so a
 * test can use origin() at once. A hook notes each request under a mutex before the test's own
 * routes see it, and seen() hands out a snapshot. Destruction stops the listener, then joins its
 * thread.
 */
#pragma once
// An HTTP server on a loopback address for the life of the object, recording every request
// with the moment it arrived. Needs cpp-httplib linked to the test.

#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelk::testing {

struct SeenRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    std::chrono::steady_clock::time_point at;
};

class RecordingLoopbackServer {
public:
    explicit RecordingLoopbackServer(std::string host = "127.0.0.1") : host_(std::move(host)) {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            // httplib runs handlers on its own worker threads, so requests can arrive here
            // concurrently.
            std::lock_guard lock(mutex_);
            seen_.push_back(SeenRequest{req.method, req.path, req.headers, req.body,
                                        std::chrono::steady_clock::now()});
            // Unhandled passes the request on to normal routing; Handled would end it here.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port_ = server.bind_to_any_port(host_);
        EXPECT_GT(port_, 0) << "cannot bind " << host_;
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // httplib's stop() does nothing before the server runs, so an early destructor could
        // otherwise join forever.
        while (!server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~RecordingLoopbackServer() {
        server.stop();
        thread_.join();
    }
    RecordingLoopbackServer(const RecordingLoopbackServer&) = delete;
    RecordingLoopbackServer& operator=(const RecordingLoopbackServer&) = delete;

    std::string origin() const { return "http://" + host_ + ":" + std::to_string(port_); }

    std::vector<SeenRequest> seen() {
        // The copy is made under the lock, so callers can iterate while requests still arrive.
        std::lock_guard lock(mutex_);
        return seen_;
    }

    httplib::Server server;

private:
    std::string host_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

} // namespace zelk::testing
