#include "zelk/shell/worker.hpp"

#include <cstdio>
#include <exception>

namespace zelk::shell {

Worker::~Worker() {
    stop();
}

void Worker::post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return;
    }
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { serve(); });
    }
    changed_.notify_all();
}

void Worker::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void Worker::stop() {
    std::thread thread;
    {
        // Taken under the lock: a post on another thread may be starting it right now.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        thread.join();
    }
}

void Worker::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return; // stopping, and nothing left to run
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        try {
            job();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "zelk: a background job failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "zelk: a background job failed\n");
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace zelk::shell
