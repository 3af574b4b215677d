#include "zelk/facilities/parallel_for.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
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

TEST(ThreadParallelFor, RethrowsTheFirstFailureAfterAllThreadsStopped) {
    std::atomic<int> started{0};
    auto parallel = threadParallelFor(2);
    EXPECT_THROW(parallel(100,
                          [&](std::size_t i) {
                              ++started;
                              if (i == 3) {
                                  throw std::runtime_error("job 3 failed");
                              }
                          }),
                 std::runtime_error);
    EXPECT_LE(started.load(), 100);
    // The loop is usable again afterwards.
    std::atomic<int> runs{0};
    parallel(10, [&](std::size_t) { ++runs; });
    EXPECT_EQ(runs.load(), 10);
}

} // namespace
} // namespace zelk::facilities
