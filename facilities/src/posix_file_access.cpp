#include "zelk/facilities/posix_file_access.hpp"

#include "zelk/core/utf8.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zelk::facilities {

using core::Error;
using core::Result;

namespace {

Error failure(std::string_view what, const std::string& path, int error) {
    return Error{std::string(what) + " " + path + ": " + std::strerror(error)};
}

const struct timespec& modifiedTime(const struct stat& st) {
#if defined(__APPLE__)
    return st.st_mtimespec;
#else
    return st.st_mtim;
#endif
}

const struct timespec& changedTime(const struct stat& st) {
#if defined(__APPLE__)
    return st.st_ctimespec;
#else
    return st.st_ctim;
#endif
}

std::int64_t modificationMs(const struct stat& st) {
    const auto& time = modifiedTime(st);
    // Truncated toward earlier times: the sub-second part is never negative.
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// The status of the file `st` describes; `isSymlink` says whether it was reached by a link.
core::FileStatus statusOf(const struct stat& st, bool isSymlink) {
    return core::FileStatus{static_cast<std::uint64_t>(st.st_size), modificationMs(st), isSymlink,
                            static_cast<std::uint64_t>(st.st_dev),
                            static_cast<std::uint64_t>(st.st_ino)};
}

class DirCloser {
public:
    explicit DirCloser(DIR* dir) : dir_(dir) {}
    ~DirCloser() { closedir(dir_); }
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;

private:
    DIR* dir_;
};

class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() { close(fd_); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

} // namespace

Result<std::string> PosixFileAccess::homeDir() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        return join({home});
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') {
        return Error{"cannot resolve the home directory: HOME is unset or not absolute and "
                     "the password database has no home for user id " +
                     std::to_string(getuid())};
    }
    return join({found->pw_dir});
}

Result<std::string> PosixFileAccess::join(const std::vector<std::string_view>& parts) {
    if (parts.empty()) {
        return Error{"cannot join a path from no parts"};
    }
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].find('\0') != std::string_view::npos) {
            return Error{"cannot join a path part holding a NUL character"};
        }
        if (i > 0 && !joined.ends_with('/')) {
            joined += '/';
        }
        joined += parts[i];
    }
    return core::lexicallyNormal(joined);
}

Result<std::vector<core::DirEntry>> PosixFileAccess::listDir(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir) {
        return failure("cannot list", path, errno);
    }
    DirCloser closer(dir);
    std::vector<core::DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* item = readdir(dir);
        if (!item) {
            if (errno != 0) {
                return failure("cannot read the listing of", path, errno);
            }
            break;
        }
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || !core::isValidUtf8(name)) {
            continue;
        }
        core::DirEntry entry{std::string(name)};
        unsigned char type = item->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                   : S_ISLNK(st.st_mode) ? DT_LNK
                                         : DT_UNKNOWN;
        }
        entry.isDirectory = type == DT_DIR;
        entry.isFile = type == DT_REG;
        entry.isSymlink = type == DT_LNK;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<core::FileStatus> PosixFileAccess::status(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        return failure("cannot read the status of", path, errno);
    }
    const bool isSymlink = S_ISLNK(st.st_mode);
    if (isSymlink && stat(path.c_str(), &st) != 0) {
        return failure("cannot read the status of the link target of", path, errno);
    }
    return statusOf(st, isSymlink);
}

Result<std::string> PosixFileAccess::readText(const std::string& path) {
    std::string text;
    if (auto read = readTextInto(path, text); !read) {
        return read.error();
    }
    return text;
}

namespace {

// Reads the open file `fd` (closed here) whole into `buffer`; `path` names it in errors.
// Decoded unless `stored`; a byte-order mark is dropped either way.
Result<void> readOpened(int fd, const std::string& path, std::string& buffer, bool stored) {
    FdCloser closer(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return failure("cannot read the status of", path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{"cannot read " + path + ": not a regular file"};
    }
    // One byte more than the size, so that reaching the end needs no second growth.
    buffer.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t length = 0;
    for (;;) {
        if (length == buffer.size()) { // the file grew while being read
            buffer.resize(buffer.size() * 2);
        }
        const ssize_t got = read(fd, buffer.data() + length, buffer.size() - length);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure("cannot read", path, errno);
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    buffer.resize(length);
    if (buffer.starts_with("\xEF\xBB\xBF") || (!stored && !core::isValidUtf8(buffer))) {
        buffer = core::decodeUtf8(buffer);
    }
    return {};
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Folder handles held open at once by a walk: deeper ancestors are closed and, when their
// next subfolder is due, opened again from the nearest one still open.
constexpr std::size_t kOpenFolders = 64;

struct Folder {
    int fd = -1;
    std::string name; // below its parent
    std::string path;
    std::vector<std::string> subfolders;
    std::size_t next = 0;
};

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t systemNowNs() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

} // namespace

struct PosixFileAccess::Listing {
    struct Entry {
        std::string name;
        unsigned char type; // as readdir gives it, resolved when it gives DT_UNKNOWN
    };
    std::uint64_t device = 0, inode = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    std::vector<Entry> entries;
};

namespace {

using Listing = PosixFileAccess::Listing;

// The entries of the open folder `fd` (the handle stays open); none when it cannot be listed.
std::shared_ptr<Listing> readListing(int fd) {
    const int listing = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) {
        return nullptr;
    }
    DIR* dir = fdopendir(listing);
    if (!dir) {
        close(listing);
        return nullptr;
    }
    DirCloser closer(dir);
    auto read = std::make_shared<Listing>();
    for (;;) {
        const dirent* item = readdir(dir);
        if (!item) {
            break;
        }
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || !core::isValidUtf8(name)) {
            continue;
        }
        unsigned char type = item->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        read->entries.push_back({std::string(name), type});
    }
    // In the order of the paths below: a folder as its name with a '/' after it. A walk then
    // finds the files of a tree whose folders hold either files or folders in path order,
    // and a caller that sorts them finds them sorted.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(read->entries.size());
    for (std::size_t i = 0; i < read->entries.size(); ++i) {
        const auto& entry = read->entries[i];
        keys.emplace_back(entry.type == DT_DIR ? entry.name + "/" : entry.name, i);
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return core::compareUtf16(a.first, b.first) < 0;
    });
    std::vector<Listing::Entry> sorted;
    sorted.reserve(keys.size());
    for (const auto& [key, i] : keys) {
        sorted.push_back(std::move(read->entries[i]));
    }
    read->entries = std::move(sorted);
    return read;
}

// Files a walk hands over to have their status read, whole folders at a time; and the folder
// handles that the batches not yet taken may hold (well below the usual limit of 1024 open
// files), past which the walk takes a batch itself.
constexpr std::size_t kBatchFiles = 128;
constexpr std::size_t kHeldFolders = 256;

// A file found by the walk whose status is to be read relative to a folder handle.
struct PendingStatus {
    int folder;
    const char* name; // held by a listing its batch keeps
    std::size_t found;
    bool link;
    std::optional<core::FileStatus> status;
};

// Files to read the status of, with the folder handles the reads go through (closed once
// read, or with the batch) and the listings that hold their names.
struct StatusBatch {
    std::vector<PendingStatus> files;
    std::vector<int> handles;
    std::vector<std::shared_ptr<const Listing>> listings;

    StatusBatch() = default;
    StatusBatch(StatusBatch&& other) noexcept
        : files(std::move(other.files)), handles(std::exchange(other.handles, {})),
          listings(std::move(other.listings)) {}
    StatusBatch& operator=(StatusBatch&& other) noexcept {
        closeHandles();
        files = std::move(other.files);
        handles = std::exchange(other.handles, {});
        listings = std::move(other.listings);
        return *this;
    }
    ~StatusBatch() { closeHandles(); }

    void read() {
        for (PendingStatus& file : files) {
            struct stat st;
            if (file.folder >= 0 && fstatat(file.folder, file.name, &st, 0) == 0) {
                file.status = statusOf(st, file.link);
            }
        }
        closeHandles();
        listings.clear();
    }

private:
    void closeHandles() {
        for (const int fd : std::exchange(handles, {})) {
            close(fd);
        }
    }
};

// Status reads handed from a walk to whichever threads take them, while the walk goes on.
class StatusReads {
public:
    // Returns whether the handles of the batches waiting reached kHeldFolders.
    bool hand(StatusBatch batch) {
        bool full = false;
        {
            std::lock_guard lock(mutex_);
            held_ += batch.handles.size();
            full = held_ >= kHeldFolders;
            waiting_.push_back(std::move(batch));
        }
        ready_.notify_one();
        return full;
    }

    // No batch comes after.
    void walked() {
        {
            std::lock_guard lock(mutex_);
            walked_ = true;
        }
        ready_.notify_all();
    }

    // Reads one waiting batch; with `wait`, waits for one while the walk goes on. Returns
    // whether it read one.
    bool readOne(bool wait) {
        StatusBatch batch;
        {
            std::unique_lock lock(mutex_);
            if (wait) {
                ready_.wait(lock, [this] { return !waiting_.empty() || walked_; });
            }
            if (waiting_.empty()) {
                return false;
            }
            batch = std::move(waiting_.front());
            waiting_.pop_front();
            held_ -= batch.handles.size();
        }
        batch.read();
        std::lock_guard lock(mutex_);
        read_.push_back(std::move(batch));
        return true;
    }

    // Once every batch is read: their statuses into the found entries.
    void fill(std::vector<core::FoundFile>& out) {
        for (StatusBatch& batch : read_) {
            for (PendingStatus& file : batch.files) {
                out[file.found].status = file.status;
            }
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<StatusBatch> waiting_;
    std::vector<StatusBatch> read_;
    std::size_t held_ = 0;
    bool walked_ = false;
};

// Takes the entries of the open folder `folder` from `listing`: its subfolders are kept for
// later, its files with the suffix are appended with no status yet, their status read noted
// in `pending` (its folder handle is set by the caller, who holds one until then).
void takeListing(Folder& folder, const Listing& listing, std::string_view suffix,
                 const core::FileAccess::Admit& admit, std::vector<core::FoundFile>& out,
                 std::vector<PendingStatus>& pending) {
    std::string path;
    for (const auto& [name, type] : listing.entries) {
        if (type != DT_DIR && !name.ends_with(suffix)) {
            continue;
        }
        path.assign(folder.path).append("/").append(name);
        if (admit && !admit(path)) {
            continue;
        }
        if (type == DT_DIR) {
            folder.subfolders.push_back(name);
            continue;
        }
        pending.push_back({-1, name.c_str(), out.size(), type == DT_LNK, std::nullopt});
        out.push_back({path, std::nullopt});
    }
}

// The handle of `stack[index]`, opened again from its nearest open ancestor when it was
// closed; -1 when that fails.
int folderHandle(std::vector<Folder>& stack, std::size_t index) {
    if (stack[index].fd >= 0) {
        return stack[index].fd;
    }
    std::size_t open = index;
    while (stack[open].fd < 0) {
        --open; // the walk's root is never closed
    }
    int fd = stack[open].fd;
    for (std::size_t i = open + 1; i <= index; ++i) {
        const int child = openat(fd, stack[i].name.c_str(), kDirectoryFlags | O_NOFOLLOW);
        if (fd != stack[open].fd) {
            close(fd);
        }
        if (child < 0) {
            return -1;
        }
        fd = child;
    }
    stack[index].fd = fd;
    return fd;
}

} // namespace

namespace {

Result<void> readPath(const std::string& path, std::string& buffer, bool stored) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return failure("cannot open", path, errno);
    }
    return readOpened(fd, path, buffer, stored);
}

// Opens `relative` below `directory` one component at a time, never through a link.
Result<void> readBelow(const std::string& directory, std::string_view relative, std::string& buffer,
                       bool stored) {
    const std::string path = directory + "/" + std::string(relative);
    int fd = open(directory.c_str(), kDirectoryFlags);
    if (fd < 0) {
        return failure("cannot open", directory, errno);
    }
    std::string_view rest = relative;
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string part(rest.substr(0, slash));
        const bool last = slash == std::string_view::npos;
        const int next =
            last ? openat(fd, part.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)
                 : openat(fd, part.c_str(), kDirectoryFlags | O_NOFOLLOW);
        const int error = errno;
        close(fd);
        if (next < 0) {
            return failure("cannot open", path, error);
        }
        fd = next;
        if (last) {
            return readOpened(fd, path, buffer, stored);
        }
        rest.remove_prefix(slash + 1);
    }
}

} // namespace

Result<void> PosixFileAccess::readTextInto(const std::string& path, std::string& buffer) {
    return readPath(path, buffer, false);
}

Result<void> PosixFileAccess::readStoredInto(const std::string& path, std::string& buffer) {
    return readPath(path, buffer, true);
}

PosixFileAccess::PosixFileAccess(Clock now) : now_(std::move(now)) {}

PosixFileAccess::~PosixFileAccess() = default;

std::uint64_t PosixFileAccess::foldersListed() const {
    std::lock_guard lock(knownMutex_);
    return listed_;
}

Result<void> PosixFileAccess::findFiles(const std::string& root, std::string_view suffix,
                                        const Admit& admit, std::vector<core::FoundFile>& out) {
    std::uint64_t walk = 0;
    {
        std::lock_guard lock(knownMutex_);
        walk = ++walks_;
    }
    // Status reads are handed on in batches and, with a parallel loop, read on its other
    // threads while the walk goes on. Each fills its own found entry once all are read, so the
    // entries and their order are the same as when taken one by one.
    StatusReads reads;
    StatusBatch batch;
    const auto handOver = [&] {
        if (!batch.files.empty() && reads.hand(std::exchange(batch, {}))) {
            reads.readOne(false); // the readers fall behind: hold fewer handles
        }
    };
    // The folder's listing as kept when its times did not move since, else read now. A
    // folder gains, loses or renames an entry only with a new modification time (and any
    // setting of that time moves its change time), so equal times mean an equal listing,
    // unless it changed again within the tick of its times: a listing taken that close to
    // them is not kept.
    const auto listFolder = [&](Folder& folder) {
        const std::int64_t now = now_ ? now_() : systemNowNs();
        struct stat st;
        if (fstat(folder.fd, &st) != 0) {
            return;
        }
        const std::int64_t modifiedNs = nanoseconds(modifiedTime(st));
        const std::int64_t changedNs = nanoseconds(changedTime(st));
        const auto device = static_cast<std::uint64_t>(st.st_dev);
        const auto inode = static_cast<std::uint64_t>(st.st_ino);
        std::shared_ptr<const Listing> listing;
        {
            std::lock_guard lock(knownMutex_);
            if (auto found = known_.find(folder.path); found != known_.end()) {
                const Listing& kept = *found->second.listing;
                if (kept.device == device && kept.inode == inode && kept.modifiedNs == modifiedNs &&
                    kept.changedNs == changedNs) {
                    listing = found->second.listing;
                    found->second.walk = walk;
                }
            }
        }
        if (!listing) {
            auto read = readListing(folder.fd);
            if (!read) {
                return;
            }
            read->device = device;
            read->inode = inode;
            read->modifiedNs = modifiedNs;
            read->changedNs = changedNs;
            const bool settled = std::max(modifiedNs, changedNs) + kSettleNs < now;
            std::lock_guard lock(knownMutex_);
            ++listed_;
            if (settled) {
                known_[folder.path] = Known{read, walk};
            } else {
                known_.erase(folder.path);
            }
            listing = std::move(read);
        }
        const std::size_t before = batch.files.size();
        takeListing(folder, *listing, suffix, admit, out, batch.files);
        if (batch.files.size() == before) {
            return;
        }
        // The reads may come after the walk left the folder: they hold a handle of their own,
        // the folder's own when the walk needs it no more.
        int handle = -1;
        if (folder.subfolders.empty()) {
            handle = std::exchange(folder.fd, -1);
        } else {
            handle = fcntl(folder.fd, F_DUPFD_CLOEXEC, 0);
        }
        if (handle >= 0) {
            batch.handles.push_back(handle);
            batch.listings.push_back(std::move(listing));
        }
        for (std::size_t i = before; i < batch.files.size(); ++i) {
            batch.files[i].folder = handle; // -1: no status, as for a folder gone meanwhile
        }
        if (batch.files.size() >= kBatchFiles) {
            handOver();
        }
    };

    const auto walkFolders = [&] {
        struct Walked {
            StatusReads& reads;
            ~Walked() { reads.walked(); } // also when the walk fails: no reader waits on
        } walked{reads};
        std::vector<Folder> stack;
        stack.push_back({open(root.c_str(), kDirectoryFlags), {}, root, {}, 0});
        if (stack.back().fd < 0) {
            return;
        }
        listFolder(stack.back());
        while (!stack.empty()) {
            Folder& top = stack.back();
            if (top.next == top.subfolders.size()) {
                if (top.fd >= 0) {
                    close(top.fd);
                }
                stack.pop_back();
                continue;
            }
            const std::size_t index = stack.size() - 1;
            std::string name = std::move(top.subfolders[top.next++]);
            const int parent = folderHandle(stack, index);
            if (parent < 0) {
                stack[index].next = stack[index].subfolders.size(); // gone since: nothing more
                continue;
            }
            // Never through a link: what lies below the root stays below it.
            const int fd = openat(parent, name.c_str(), kDirectoryFlags | O_NOFOLLOW);
            if (fd < 0) {
                continue;
            }
            std::string path = stack[index].path + "/" + name;
            stack.push_back({fd, std::move(name), std::move(path), {}, 0});
            if (stack.size() > kOpenFolders) {
                Folder& far = stack[stack.size() - kOpenFolders];
                if (far.fd >= 0) {
                    close(far.fd);
                    far.fd = -1;
                }
            }
            listFolder(stack.back());
        }
        handOver();
    };

    if (parallel_) {
        // One job walks, whichever comes first; every job reads batches until none is left,
        // so the loop ends whether its jobs run at once or one after another.
        std::atomic<bool> claimed{false};
        parallel_(std::max(2u, std::thread::hardware_concurrency()), [&](std::size_t) {
            if (!claimed.exchange(true)) {
                walkFolders();
            }
            while (reads.readOne(true)) {
            }
        });
    } else {
        walkFolders();
        while (reads.readOne(false)) {
        }
    }
    reads.fill(out);
    // Folders below the root that this walk did not pass are gone (or left out): their
    // listings go with them.
    std::lock_guard lock(knownMutex_);
    std::erase_if(known_, [&](const auto& entry) {
        const std::string& path = entry.first;
        return entry.second.walk != walk && path.starts_with(root) &&
               (path.size() == root.size() || path[root.size()] == '/');
    });
    return {};
}

Result<void> PosixFileAccess::readTextBelow(const std::string& directory, std::string_view relative,
                                            std::string& buffer) {
    return readBelow(directory, relative, buffer, false);
}

Result<void> PosixFileAccess::readStoredBelow(const std::string& directory,
                                              std::string_view relative, std::string& buffer) {
    return readBelow(directory, relative, buffer, true);
}

Result<std::string> PosixFileAccess::realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        return failure("cannot resolve", path, errno);
    }
    return std::string(real.get());
}

} // namespace zelk::facilities
