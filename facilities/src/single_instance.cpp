#include "zelk/facilities/single_instance.hpp"

#include "zelk/core/json.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zelk::facilities {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kShowRequest = "show\n";
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
constexpr auto kServeTimeout = 10s;

std::string systemReason(int error) {
    return std::strerror(error);
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

void setCloseOnExec(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The socket's address. A data folder whose path does not fit into sun_path is reached
// through a descriptor of the folder on Linux; `folder` keeps that descriptor open while the
// address is used.
core::Result<sockaddr_un> socketAddress(const fs::path& dataDir, Fd& folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (dataDir / kInstanceSocketFile).string();
    if (path.size() >= sizeof address.sun_path) {
#if defined(__linux__)
        folder.reset(::open(dataDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) {
            return core::Error{"cannot open " + dataDir.string() + ": " + systemReason(errno)};
        }
        path = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + kInstanceSocketFile;
#else
        return core::Error{"the path of " + dataDir.string() + " is too long for a local socket"};
#endif
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

struct Peer {
    uid_t uid = 0;
    long pid = 0;
};

std::optional<Peer> peerOf(int fd) {
#if defined(__linux__)
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    return Peer{credentials.uid, static_cast<long>(credentials.pid)};
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0) {
        return std::nullopt;
    }
    return Peer{uid, 0};
#endif
}

bool sameUser(int fd) {
    const auto peer = peerOf(fd);
    return peer && peer->uid == ::geteuid();
}

void setTimeouts(int fd, std::chrono::milliseconds limit) {
    timeval time{};
    time.tv_sec = static_cast<time_t>(limit.count() / 1000);
    time.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &time, sizeof time);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
#if defined(__APPLE__)
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

bool sendAll(int fd, std::string_view text) {
#if defined(__APPLE__)
    constexpr int kFlags = 0;
#else
    constexpr int kFlags = MSG_NOSIGNAL;
#endif
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), kFlags);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Up to `limit` bytes, until `stop` is read or the other side closes.
std::optional<std::string> receiveUntil(int fd, std::size_t limit, char stop) {
    std::string text;
    char chunk[1024];
    while (text.size() <= limit) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        if (stop != '\0' && text.find(stop) != std::string::npos) {
            return text;
        }
    }
    return std::nullopt;
}

} // namespace

// ---- the lock ----

core::Result<std::optional<InstanceLock>> InstanceLock::take(const fs::path& dataDir) {
    std::error_code ec;
    if (!fs::is_directory(dataDir, ec)) {
        fs::create_directories(dataDir.parent_path(), ec);
        if (::mkdir(dataDir.c_str(), 0700) != 0 && errno != EEXIST) {
            return core::Error{"cannot create " + dataDir.string() + ": " + systemReason(errno)};
        }
    }
    const fs::path path = dataDir / kInstanceLockFile;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        // A folder that cannot be written may still hold the lock file of an earlier start.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        return core::Error{"cannot open " + path.string() + ": " + systemReason(errno)};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return std::optional<InstanceLock>{};
        }
        return core::Error{"cannot lock " + path.string() + ": " + systemReason(error)};
    }
    return std::optional<InstanceLock>{InstanceLock(fd)};
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_); // lets go of the lock
    }
}

// ---- the channel ----

struct InstanceChannel::Impl {
    fs::path socketPath;
    Handler handler;
    Fd listening;
    Fd stopRead;
    Fd stopWrite;
    std::thread thread;

    void serve() {
        while (true) {
            pollfd fds[2] = {{listening.get(), POLLIN, 0}, {stopRead.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            if (fds[0].revents & POLLIN) {
                Fd client(::accept(listening.get(), nullptr, nullptr));
                if (client.get() >= 0) {
                    setCloseOnExec(client.get());
                    answer(client.get());
                }
            }
        }
    }

    // Another user's process gets nothing at all.
    void answer(int fd) {
        if (!sameUser(fd)) {
            return;
        }
        setTimeouts(fd, kServeTimeout);
        const auto request = receiveUntil(fd, kShowRequest.size(), '\n');
        if (!request || *request != kShowRequest) {
            return;
        }
        std::vector<std::string> lines;
        try {
            lines = handler();
        } catch (...) {
            // Still tell the second launch that this copy runs.
        }
        const core::Json reply{{"pid", static_cast<long>(::getpid())}, {"lines", lines}};
        sendAll(fd, reply.dump(-1, ' ', false, core::Json::error_handler_t::replace) + "\n");
    }
};

InstanceChannel::InstanceChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

core::Result<std::unique_ptr<InstanceChannel>> InstanceChannel::open(const fs::path& dataDir,
                                                                     Handler handler) {
    auto impl = std::make_unique<Impl>();
    impl->socketPath = dataDir / kInstanceSocketFile;
    impl->handler = std::move(handler);
    Fd folder;
    auto address = socketAddress(dataDir, folder);
    if (!address) {
        return address.error();
    }
    impl->listening.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (impl->listening.get() < 0) {
        return core::Error{"cannot open a local socket: " + systemReason(errno)};
    }
    setCloseOnExec(impl->listening.get());
    // Left by a copy that ended without removing it; the lock says no copy uses it.
    ::unlink(address->sun_path);
    if (::bind(impl->listening.get(), reinterpret_cast<const sockaddr*>(&*address),
               sizeof *address) != 0) {
        return core::Error{"cannot listen on " + impl->socketPath.string() + ": " +
                           systemReason(errno)};
    }
    // Before listen(): nobody can connect while the mode is still the default one.
    if (::chmod(address->sun_path, 0600) != 0 || ::listen(impl->listening.get(), 8) != 0) {
        const int error = errno;
        ::unlink(address->sun_path);
        return core::Error{"cannot listen on " + impl->socketPath.string() + ": " +
                           systemReason(error)};
    }
    int stop[2];
    if (::pipe(stop) != 0) {
        const int error = errno;
        ::unlink(address->sun_path);
        return core::Error{"cannot listen on " + impl->socketPath.string() + ": " +
                           systemReason(error)};
    }
    setCloseOnExec(stop[0]);
    setCloseOnExec(stop[1]);
    impl->stopRead.reset(stop[0]);
    impl->stopWrite.reset(stop[1]);
    Impl& running = *impl;
    impl->thread = std::thread([&running] { running.serve(); });
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(impl)));
}

InstanceChannel::~InstanceChannel() {
    const char stop = 1;
    (void)!::write(impl_->stopWrite.get(), &stop, 1);
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
    std::error_code ec;
    fs::remove(impl_->socketPath, ec);
}

// ---- the second launch ----

core::Result<RunningCopy> askRunningCopy(const fs::path& dataDir,
                                         std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const fs::path socketPath = dataDir / kInstanceSocketFile;
    Fd folder;
    auto address = socketAddress(dataDir, folder);
    if (!address) {
        return address.error();
    }
    Fd fd;
    while (true) {
        fd.reset(::socket(AF_UNIX, SOCK_STREAM, 0));
        if (fd.get() < 0) {
            return core::Error{"cannot open a local socket: " + systemReason(errno)};
        }
        setCloseOnExec(fd.get());
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) ==
            0) {
            break;
        }
        const int error = errno;
        // The running copy may still be starting: its socket is not there or not listening.
        const bool starting = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
        if (!starting || std::chrono::steady_clock::now() >= deadline) {
            return core::Error{"no answer on " + socketPath.string() + ": " + systemReason(error)};
        }
        std::this_thread::sleep_for(100ms);
    }
    if (!sameUser(fd.get())) {
        return core::Error{socketPath.string() + " belongs to another user"};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    setTimeouts(fd.get(), std::max(left, std::chrono::milliseconds(1000)));
    if (!sendAll(fd.get(), kShowRequest)) {
        return core::Error{"no answer on " + socketPath.string() + ": " + systemReason(errno)};
    }
    const auto text = receiveUntil(fd.get(), kMaxAnswerBytes, '\n');
    if (!text || text->empty()) {
        return core::Error{"no answer on " + socketPath.string() + " in time"};
    }
    auto parsed = core::parseBoundedJson(*text, {kMaxAnswerBytes});
    if (!parsed || !parsed->is_object()) {
        return core::Error{"an answer on " + socketPath.string() + " that cannot be read"};
    }
    RunningCopy copy;
    if (auto pid = parsed->find("pid"); pid != parsed->end() && pid->is_number_integer()) {
        copy.pid = pid->get<long>();
    }
    if (auto lines = parsed->find("lines"); lines != parsed->end() && lines->is_array()) {
        for (const auto& line : *lines) {
            if (line.is_string()) {
                copy.lines.push_back(line.get<std::string>());
            }
        }
    }
    return copy;
}

} // namespace zelk::facilities
