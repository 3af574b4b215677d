#pragma once
// One Zelk per user. The copy that runs holds an exclusive lock on "zelk.lock" in the data
// folder (flock: the kernel lets go of it when the process ends, however it ends) and listens
// on "zelk.sock" beside it, a Unix domain socket of mode 0600 that answers only processes of
// the same user; a second launch finds the lock taken and asks the running copy, over that
// socket, to show itself.
//
// Threading: an InstanceChannel serves requests one at a time on a thread of its own.

#include "zelk/core/result.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk::facilities {

inline constexpr const char* kInstanceLockFile = "zelk.lock";
inline constexpr const char* kInstanceSocketFile = "zelk.sock";

class InstanceLock {
public:
    // Creates the data folder (mode 0700) where it is missing and takes the lock without
    // waiting: the held lock; none when another process holds it; an error when the folder or
    // the lock file cannot be made or locked.
    static core::Result<std::optional<InstanceLock>> take(const std::filesystem::path& dataDir);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock(); // lets go

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// What the running copy answers a second launch.
struct RunningCopy {
    long pid = 0;
    // The lines it printed again (the web backend's addresses), for the second launch to
    // print too; none for a desktop, which showed its popover.
    std::vector<std::string> lines;
};

class InstanceChannel {
public:
    // Answers one request of a second launch: what to hand back to it. Called on the
    // channel's thread.
    using Handler = std::function<std::vector<std::string>()>;

    // Listens on "zelk.sock" in `dataDir`, replacing a socket file that a copy which ended
    // left behind: only the lock's holder may call this.
    static core::Result<std::unique_ptr<InstanceChannel>> open(const std::filesystem::path& dataDir,
                                                               Handler handler);
    ~InstanceChannel(); // stops answering and removes the socket file

    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

private:
    struct Impl;
    explicit InstanceChannel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Asks the copy that holds the lock in `dataDir` to show itself and answers what it said.
// Waits up to `patience` for it to listen (it may be starting) and to answer.
core::Result<RunningCopy> askRunningCopy(const std::filesystem::path& dataDir,
                                         std::chrono::milliseconds patience);

} // namespace zelk::facilities
