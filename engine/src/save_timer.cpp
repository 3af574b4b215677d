/*
 * Runs delayed tasks one at a time on a single background thread, which starts with the first
 * scheduled task. schedule files a task under its due time and wakes the loop in run, which sleeps
 * until the earliest one is due and calls it with the mutex released. Both maps, the id counter
 * and the stop flag are shared under that mutex. After shutdown no task is accepted, and those
 * still waiting are dropped without being run.
 */
#include "zelk/engine/json_store.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace zelk::engine {

namespace {

class ThreadSaveTimer final : public SaveTimer {
public:
    ~ThreadSaveTimer() override { shutdown(); }

    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return 0;
        }
        if (!worker_.joinable()) {
            worker_ = std::thread([this] { run(); });
        }
        const TaskId id = nextId_++;
        const auto due = Clock::now() + delay;
        queue_.emplace(Key{due, id}, std::move(task));
        dueById_.emplace(id, due);
        wake_.notify_one();
        return id;
    }

    // A task leaves dueById_ just before it runs, so cancelling one that has begun or finished
    // finds nothing and does not wait for it.
    void cancel(TaskId id) override {
        std::lock_guard lock(mutex_);
        auto found = dueById_.find(id);
        if (found == dueById_.end()) {
            return;
        }
        queue_.erase(Key{found->second, id});
        dueById_.erase(found);
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            queue_.clear();
            dueById_.clear();
        }
        wake_.notify_all();
        // The lock is released by now: the worker needs it to leave its wait, so joining under it
        // would never return.
        if (worker_.joinable()) {
            if (worker_.get_id() == std::this_thread::get_id()) {
                worker_.detach(); // shut down from one of its own tasks
            } else {
                worker_.join();
            }
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<Clock::time_point, TaskId>;

    void run() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            if (queue_.empty()) {
                wake_.wait(lock);
                continue;
            }
            auto first = queue_.begin();
            if (const Clock::time_point due = first->first.first; due > Clock::now()) {
                // A copy: the wait reads the deadline again after a cancel may have freed it.
                wake_.wait_until(lock, due);
                continue;
            }
            auto task = std::move(first->second);
            // Goes before the queue's erase, because the id is read through first.
            dueById_.erase(first->first.second);
            queue_.erase(first);
            // The task takes a store's lock; never hold ours meanwhile.
            lock.unlock();
            try {
                task();
            } catch (...) {
                // A delayed save that fails is dropped; the values stay in memory.
            }
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    // The due time leads the key, so begin() is the earliest task; the id settles ties: of ids 4
    // and 5 due at the same moment, 4 runs first.
    std::map<Key, std::function<void()>> queue_;
    std::map<TaskId, Clock::time_point> dueById_;
    TaskId nextId_ = 1;
    bool stopped_ = false;
    std::thread worker_;
};

} // namespace

std::shared_ptr<SaveTimer> makeThreadSaveTimer() {
    return std::make_shared<ThreadSaveTimer>();
}

} // namespace zelk::engine
