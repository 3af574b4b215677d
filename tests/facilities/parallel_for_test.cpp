#include "zelk/facilities/parallel_for.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zelk::facilities {
namespace {

TEST(ThreadParallelFor, RunsEveryJobExactlyOnce) {
    for (unsigned threads : {0u, 1u, 2u, 7u}) {
        for (std::size_t count : {0u, 1u, 3u, 1000u}) {
            std::vector<std::atomic<int>> runs(count);
            threadParallelFor(threads)(count, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(runs[i].load(), 1) << "threads " << threads << " job " << i;
            }
        }
    }
}

TEST(ThreadParallelFor, HandsOutNoJobAfterAFailure) {
    // On one thread the jobs run in order, so exactly the jobs up to the failing one ran.
    auto parallel = threadParallelFor(1);
    std::vector<std::size_t> ran;
    try {
        parallel(100, [&](std::size_t i) {
            ran.push_back(i);
            if (i == 3) {
                throw std::runtime_error("job 3 failed");
            }
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "job 3 failed");
    }
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(ThreadParallelFor, RethrowsTheFirstFailureAfterAllThreadsStopped) {
    using namespace std::chrono_literals;
    auto parallel = threadParallelFor(2);
    std::atomic<int> started{0}, finished{0};
    std::atomic<bool> thrown{false};
    try {
        parallel(100, [&](std::size_t i) {
            ++started;
            if (i == 3) {
                // Fails only once job 4 runs on the other thread, which then goes on working.
                while (started < 5) {
                    std::this_thread::yield();
                }
                thrown = true;
                throw std::runtime_error("job 3 failed");
            }
            if (i == 4) {
                while (!thrown) {
                    std::this_thread::yield();
                }
                std::this_thread::sleep_for(10ms);
            }
            ++finished;
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "job 3 failed");
    }
    // Every job that began, but the failed one, ended before the failure reached the caller.
    EXPECT_EQ(finished.load(), started.load() - 1);
    // The loop is usable again afterwards.
    std::atomic<int> runs{0};
    parallel(10, [&](std::size_t) { ++runs; });
    EXPECT_EQ(runs.load(), 10);
}

} // namespace
} // namespace zelk::facilities
