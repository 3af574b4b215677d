#pragma once
// The refresh engine's clock for tests: time moves only when the test moves it, so whole
// minutes and days pass in microseconds.

#include "zelk/engine/refresh_engine.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zelk::testing {

class FakeEngineTimer : public engine::EngineTimer {
public:
    explicit FakeEngineTimer(double startMs) : now_(startMs) {}

    double nowMs() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void waitUntil(double deadlineMs) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        deadline_ = deadlineMs;
        cv_.notify_all();
        cv_.wait(lock, [&] { return woken_ || now_ >= deadlineMs; });
        --waiting_;
        woken_ = false;
    }
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        cv_.notify_all();
    }
    void advanceTo(double ms) {
        std::lock_guard lock(mutex_);
        now_ = ms;
        cv_.notify_all();
    }
    // True once the engine sleeps until a tick that has not come yet.
    bool waitForIdle() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(5),
                            [&] { return waiting_ > 0 && !woken_ && now_ < deadline_; });
    }
    double deadline() {
        std::lock_guard lock(mutex_);
        return deadline_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    double now_;
    double deadline_ = 0;
    int waiting_ = 0;
    bool woken_ = false;
};

} // namespace zelk::testing
