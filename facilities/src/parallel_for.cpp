/*
 * Runs a counted loop on the calling thread and a fixed set of helpers. A run publishes its job
 * under the mutex and raises a generation number to wake the helpers; caller and helpers then draw
 * indices from one atomic counter until it passes the count. The caller waits for every helper to
 * check in, then rethrows the first exception a job threw.
 */
#include "zelk/facilities/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zelk::facilities {

namespace {

// Helper threads that live as long as the loop: each keeps its allocator arena and its
// parser buffers warm from one call to the next.
class Pool {
public:
    explicit Pool(unsigned threads) {
        try {
            for (unsigned t = 1; t < threads; ++t) {
                helpers_.emplace_back([this] { serve(); });
            }
        } catch (...) {
            // No destructor runs for a half-built Pool, and destroying a joinable std::thread ends
            // the process.
            stop(); // the threads already started
            throw;
        }
    }

    ~Pool() { stop(); }

    void run(std::size_t count, const std::function<void(std::size_t)>& job) {
        // A job must not call the same loop: this mutex is not recursive.
        std::lock_guard serial(callMutex_); // one loop at a time
        if (count == 0) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            count_ = count;
            next_ = 0;
            failure_ = nullptr;
            busy_ = helpers_.size();
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock lock(mutex_);
        // Helpers that drew no index are awaited too: job_ points at the caller's function, and
        // the next run resets the counter.
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
        if (failure_) {
            std::rethrow_exception(std::exchange(failure_, nullptr));
        }
    }

private:
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& helper : helpers_) {
            helper.join();
        }
    }

    void serve() {
        // Equals the initial generation_, so a helper that gets here after the first run raised it
        // to 1 still joins that run.
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) {
                    return;
                }
                seen = generation_;
            }
            work();
            std::lock_guard lock(mutex_);
            if (--busy_ == 0) {
                done_.notify_one();
            }
        }
    }

    void work() {
        // With count 3 and two threads, 0 to 2 go out once each; drawing 3 and 4 ends both loops.
        for (std::size_t i = next_++; i < count_; i = next_++) {
            try {
                (*job_)(i);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
                next_ = count_; // hand out no further jobs
            }
        }
    }

    std::mutex callMutex_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::exception_ptr failure_;
    std::size_t busy_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    // Plain threads: std::jthread is missing or experimental in some C++ libraries (Apple's).
    std::vector<std::thread> helpers_;
};

} // namespace

core::ParallelFor threadParallelFor(unsigned threads) {
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    // Copies of the returned callable share this pool, and the last one destroyed joins the
    // helpers.
    auto pool = std::make_shared<Pool>(threads);
    return [pool](std::size_t count, const std::function<void(std::size_t)>& job) {
        pool->run(count, job);
    };
}

} // namespace zelk::facilities
