/*
 * Reads, replaces, sets aside and cleans up the files behind the JSON stores. A read is bounded in
 * size and reports a problem in its result. A write goes to a temporary file in the same folder,
 * is flushed and then renamed over the target, so a reader finds either the old or the new text
 * whole. A process that dies in between leaves its temporary file behind;
 * removeLeftoverTemporaryFiles clears these by the name pattern that isTemporaryStoreFile knows.
 */
#include "store_file.hpp"

#include "zelk/engine/json_store.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::engine {

namespace fs = std::filesystem;

namespace {

// Owns a descriptor and closes it on every return path of readStoreFile. Copying is barred, since
// two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string systemReason(int error) {
    return std::strerror(error);
}

} // namespace

StoreFileRead readStoreFile(const fs::path& path, std::size_t maxBytes) {
    StoreFileRead read;
    // Non-blocking, so that a FIFO in the file's place cannot stall the start.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // No file, or no folder to hold one: nothing to take over or keep; a folder that cannot
        // be made is told when saving.
        if (errno != ENOENT && errno != ENOTDIR) {
            // The reason is taken before stat, which may overwrite errno. isFile then tells a
            // regular file that is there but cannot be opened, such as one without read
            // permission, from other things at that path.
            read.problem = "cannot be read: " + systemReason(errno);
            struct stat info {};
            read.isFile = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        }
        return read;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        read.problem = "cannot be read: " + systemReason(errno);
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.problem = "is not a file";
        return read;
    }
    read.isFile = true;
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        read.problem = "is larger than " + core::byteCount(maxBytes) + " (" +
                       std::to_string(info.st_size) + " bytes)";
        return read;
    }
    // One byte more than allowed tells a file that grew since fstat.
    std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            read.problem = "cannot be read: " + systemReason(errno);
            return read;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
        // A full buffer means the file grew: from 100 bytes at fstat the buffer is 101, then 202,
        // and so on up to maxBytes + 1. Once that is full too, the loop ends with a text longer
        // than the limit given to the parser.
        if (got == text.size() && text.size() <= maxBytes) {
            text.resize(std::min(text.size() * 2, maxBytes + 1));
        }
    }
    text.resize(got);
    auto parsed = core::parseBoundedJson(text, {maxBytes});
    if (!parsed) {
        read.problem = parsed.error().message;
        return read;
    }
    if (!parsed->is_object()) {
        read.problem = "holds no JSON object";
        return read;
    }
    read.value = std::move(parsed).value();
    return read;
}

std::optional<FileWriteFailure> writeFileAtomically(const fs::path& path, std::string_view text) {
    const fs::path folder = path.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::error_code ignored;
        const bool notFolder = fs::exists(folder, ignored) && !fs::is_directory(folder, ignored);
        std::string reason = notFolder ? "it is not a folder" : ec.message();
        return FileWriteFailure{"cannot create folder " + folder.string() + ": " + reason, reason};
    }
    // In the target's own folder, because rename cannot cross file systems. mkstemp creates the
    // file open to its owner alone, and the renamed file keeps those permissions.
    std::string temp = path.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const std::string reason = systemReason(errno);
        return FileWriteFailure{
            "cannot create a temporary file beside " + path.string() + ": " + reason, reason};
    }
    // errno is read first, as close and unlink may change it. The temporary file goes; the target
    // has not been touched yet.
    auto fail = [&](const char* what) {
        const std::string reason = systemReason(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        return FileWriteFailure{std::string(what) + " " + temp + ": " + reason, reason};
    };
    for (std::string_view left = text; !left.empty();) {
        const ssize_t written = ::write(fd, left.data(), left.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail("cannot write");
        }
        // write may take fewer bytes than asked: of 10 it may take 6, and the next round offers
        // the other 4.
        left.remove_prefix(static_cast<std::size_t>(written));
    }
    // Before the rename, or a crash could leave the new name on a file whose data never reached
    // the disk.
    if (::fsync(fd) != 0) {
        return fail("cannot flush");
    }
    const int closed = ::close(fd);
    // Marks the descriptor as given up, so that fail does not close it a second time.
    fd = -1;
    if (closed != 0) {
        return fail("cannot close");
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string reason = systemReason(errno);
        ::unlink(temp.c_str());
        return FileWriteFailure{"cannot replace " + path.string() + ": " + reason, reason};
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

core::Result<void> replaceFileAtomically(const fs::path& path, std::string_view text) {
    if (auto failed = writeFileAtomically(path, text)) {
        return core::Error{std::move(failed->message)};
    }
    return {};
}

core::Result<fs::path> setFileAside(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path.filename().string() + ".corrupt-" + stamp;
    fs::path aside = path.parent_path() / base;
    // Never over an earlier copy set aside within the same second.
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0 && n < 100; ++n) {
        aside = path.parent_path() / (base + "-" + std::to_string(n));
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        return core::Error{"cannot set " + path.string() + " aside: " + systemReason(errno)};
    }
    return aside;
}

bool isTemporaryStoreFile(std::string_view name) {
    constexpr std::string_view kMark = ".tmp-";
    constexpr std::size_t kLetters = 6; // what mkstemp puts in place of "XXXXXX"
    // Something has to stand before the mark: 5 + 6 = 11 characters are too few, while
    // a.tmp-AbC123 with 12 passes.
    if (name.size() <= kMark.size() + kLetters) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - kLetters);
    const std::string_view mark = name.substr(name.size() - kLetters - kMark.size(), kMark.size());
    // isalnum is undefined for a negative char, hence the cast.
    return mark == kMark && std::all_of(tail.begin(), tail.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
}

// Call it while no save into the folder is under way, as that save's temporary file matches the
// same pattern. A folder that cannot be listed gives 0, and only files really unlinked are
// counted.
std::size_t removeLeftoverTemporaryFiles(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        std::error_code typeError;
        // Never follows a link: only files made by our own saves.
        if (isTemporaryStoreFile(entry.filename().string()) &&
            it->symlink_status(typeError).type() == fs::file_type::regular &&
            ::unlink(entry.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

} // namespace zelk::engine
