/*
 * Gives store tests exact control over files and time. Helpers read and write whole files in
 * binary, so text compares byte for byte. Saves handed to the timer wait in a map until a test
 * moves the manual clock, and then run inside that call, so a test sees their effect as soon as it
 * returns.
 */
#pragma once
// A temporary data directory and a save timer that the test drives by hand.

#include "../support/temp_dir.hpp"
#include "zelk/engine/json_store.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace zelk::engine::testing {

using zelk::testing::TempDir;

// An absent file gives nullopt, while an empty one gives an empty string, so tests can tell the
// two apart.
inline std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs due tasks only when the test advances time, on the test's own thread.
class ManualSaveTimer final : public SaveTimer {
public:
    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override {
        // Ids start at 1, so 0 cannot name a task.
        if (stopped_) {
            return 0;
        }
        TaskId id = nextId_++;
        tasks_[id] = Task{now_ + delay, std::move(task)};
        return id;
    }
    void cancel(TaskId id) override { tasks_.erase(id); }
    void shutdown() override {
        stopped_ = true;
        tasks_.clear();
    }

    void advance(std::chrono::milliseconds by) {
        const auto until = now_ + by;
        // The search starts afresh after each task, since a task may schedule or cancel others.
        // Advancing by 100 ms with a task due at 40 that schedules another 50 ms later runs both,
        // at 40 and 90.
        for (;;) {
            auto next = std::min_element(tasks_.begin(), tasks_.end(), [](auto& a, auto& b) {
                return a.second.due < b.second.due;
            });
            if (next == tasks_.end() || next->second.due > until) {
                break;
            }
            now_ = next->second.due;
            // Taken out of the map before it runs, so that the task can change the map itself.
            auto task = std::move(next->second.run);
            tasks_.erase(next);
            task();
        }
        now_ = until;
    }

    std::size_t pending() const { return tasks_.size(); }

private:
    struct Task {
        std::chrono::milliseconds due;
        std::function<void()> run;
    };
    std::map<TaskId, Task> tasks_;
    std::chrono::milliseconds now_{0};
    TaskId nextId_ = 1;
    bool stopped_ = false;
};

} // namespace zelk::engine::testing
