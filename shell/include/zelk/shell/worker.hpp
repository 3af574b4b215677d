#pragma once
// One background thread for the shell's calls that may wait on the user: the credential
// store (the Keychain may ask whether Zelk may use its item) and the Downloads folder (the
// system may ask whether Zelk may open it). The main thread posts a job and carries on; the
// job posts its answer back with Platform::dispatch.
//
// Jobs run one at a time, in posting order. Any thread may post or stop it (the end of a
// macOS session stops it off the main thread); never a job of its own.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zelk::shell {

class Worker {
public:
    Worker() = default;
    ~Worker(); // stop()
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Queues `job`, starting the thread on the first one. After stop() the job is dropped.
    // A job that throws is reported on standard error; the next one still runs.
    void post(std::function<void()> job);
    // Returns once every job posted before the call has run.
    void waitUntilIdle();
    // Runs the jobs already queued, then ends the thread and joins it. Once only; later
    // calls return at once.
    void stop();

private:
    void serve();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace zelk::shell
