#include "zelk/facilities/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zelk::facilities {

core::ParallelFor threadParallelFor(unsigned threads) {
    if (threads == 0) {
        threads = std::max(1u, std::thread::hardware_concurrency());
    }
    return [threads](std::size_t count, const std::function<void(std::size_t)>& job) {
        std::atomic<std::size_t> next{0};
        std::mutex failureMutex;
        std::exception_ptr failure;
        auto work = [&] {
            for (std::size_t i = next++; i < count; i = next++) {
                try {
                    job(i);
                } catch (...) {
                    std::lock_guard lock(failureMutex);
                    if (!failure) {
                        failure = std::current_exception();
                    }
                    next = count; // stop handing out further jobs
                }
            }
        };
        const auto helpers = std::min<std::size_t>(threads, count) - (count > 0 ? 1 : 0);
        std::vector<std::jthread> pool;
        pool.reserve(helpers);
        for (std::size_t t = 0; t < helpers; ++t) {
            pool.emplace_back(work);
        }
        work();
        pool.clear(); // joins
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
}

} // namespace zelk::facilities
