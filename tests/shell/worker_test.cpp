// The shell's background worker: order, the thread jobs run on, a clean stop.

#include "zelk/shell/worker.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zelk::shell {
namespace {

TEST(Worker, RunsJobsInPostingOrderOffThePostingThread) {
    Worker worker;
    std::mutex mutex;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    for (int job = 1; job <= 5; ++job) {
        // job is captured by value because the loop variable changes before the job runs.
        worker.post([&, job] {
            std::lock_guard lock(mutex);
            ran.push_back(job);
            threads.push_back(std::this_thread::get_id());
        });
    }
    // Jobs hold references to locals declared after worker, which are destroyed before it, so none
    // may still be running when the test ends.
    worker.waitUntilIdle();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
    for (const auto& thread : threads) {
        EXPECT_NE(thread, std::this_thread::get_id());
        EXPECT_EQ(thread, threads.front()) << "one thread, one job at a time";
    }
}

TEST(Worker, StopRunsWhatWasQueuedAndDropsLaterJobs) {
    Worker worker;
    int ran = 0; // read after the join only
    for (int job = 0; job < 100; ++job) {
        worker.post([&ran] { ++ran; });
    }
    // Joining the thread is what lets the plain int be read here without a lock or an atomic.
    worker.stop();
    EXPECT_EQ(ran, 100) << "a queued job (a cookie being saved) is not lost";
    // Had this late job run, the count would be 101; the repeated stop and the wait must also
    // return.
    worker.post([&ran] { ++ran; });
    worker.stop();
    worker.waitUntilIdle();
    EXPECT_EQ(ran, 100);
}

TEST(Worker, AFailingJobDoesNotStopTheNext) {
    Worker worker;
    bool ran = false;
    // An exception escaping a thread's function calls std::terminate, which would end the whole
    // test program.
    worker.post([] { throw std::runtime_error("the Keychain said no"); });
    worker.post([&ran] { ran = true; });
    worker.stop();
    EXPECT_TRUE(ran);
}

TEST(Worker, StoppingAWorkerThatNeverRanIsImmediate) {
    Worker worker;
    // With no expectations, the test passes by both calls returning.
    worker.stop();
    worker.waitUntilIdle();
}

} // namespace
} // namespace zelk::shell
