#include "zelk/facilities/posix_file_access.hpp"

#include "zelk/core/utf8.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::facilities {

using core::Error;
using core::Result;

namespace {

Error failure(std::string_view what, const std::string& path, int error) {
    return Error{std::string(what) + " " + path + ": " + std::strerror(error)};
}

std::int64_t modificationMs(const struct stat& st) {
#if defined(__APPLE__)
    const auto& time = st.st_mtimespec;
#else
    const auto& time = st.st_mtim;
#endif
    // Truncated toward earlier times: the sub-second part is never negative.
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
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
    const bool absolute = joined.starts_with('/');
    std::vector<std::string_view> kept;
    std::string_view rest = joined;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(part); // nothing to remove in a relative path: keep it
            }
            continue;
        }
        kept.push_back(part);
    }
    std::string normal = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            normal += '/';
        }
        normal += kept[i];
    }
    return normal.empty() ? std::string(".") : normal;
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
    core::FileStatus status;
    if (S_ISLNK(st.st_mode)) {
        status.isSymlink = true;
        if (stat(path.c_str(), &st) != 0) {
            return failure("cannot read the status of the link target of", path, errno);
        }
    }
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.mtimeMs = modificationMs(st);
    return status;
}

Result<std::string> PosixFileAccess::readText(const std::string& path) {
    std::string text;
    if (auto read = readTextInto(path, text); !read) {
        return read.error();
    }
    return text;
}

Result<void> PosixFileAccess::readTextInto(const std::string& path, std::string& buffer) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return failure("cannot open", path, errno);
    }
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
    if (buffer.starts_with("\xEF\xBB\xBF") || !core::isValidUtf8(buffer)) {
        buffer = core::decodeUtf8(buffer);
    }
    return {};
}

Result<std::string> PosixFileAccess::realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        return failure("cannot resolve", path, errno);
    }
    return std::string(real.get());
}

} // namespace zelk::facilities
