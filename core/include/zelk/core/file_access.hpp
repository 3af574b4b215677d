#pragma once
// The file and path services the scanner reaches the log trees through.
//
// Implementations must allow concurrent calls from several threads: the scanner reads and
// parses files on the threads its caller lends it.

#include "zelk/core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::core {

struct DirEntry {
    std::string name;
    // Describe the entry itself; a symbolic link is never followed here.
    bool isDirectory = false;
    bool isFile = false;
    bool isSymlink = false;
};

struct FileStatus {
    std::uint64_t size = 0;
    // Whole milliseconds since 1970-01-01T00:00:00Z; none when the system gives none.
    std::optional<std::int64_t> mtimeMs;
    // The path itself is a symbolic link (size and time are its target's).
    bool isSymlink = false;
    // Which file it is, whatever path reached it (its target's for a link); both 0 when the
    // system does not say.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

class FileAccess {
public:
    virtual ~FileAccess() = default;
    virtual Result<std::string> homeDir() = 0;
    // Joined with "/", then normalised lexically ("", "." dropped, ".." pops, no trailing "/").
    virtual Result<std::string> join(const std::vector<std::string_view>& parts) = 0;
    virtual Result<std::vector<DirEntry>> listDir(const std::string& path) = 0;
    // Follows symbolic links.
    virtual Result<FileStatus> status(const std::string& path) = 0;
    // Whole content, WHATWG UTF-8 decoded.
    virtual Result<std::string> readText(const std::string& path) = 0;
    // The same into `buffer`, whose storage an implementation may reuse: one large allocation,
    // and the page faults of fresh memory, less per file. `buffer` is unspecified on failure.
    virtual Result<void> readTextInto(const std::string& path, std::string& buffer) {
        auto text = readText(path);
        if (!text) {
            return text.error();
        }
        buffer = std::move(text).value();
        return {};
    }
    // The absolute path with every symbolic link resolved; fails when the path does not exist.
    virtual Result<std::string> realPath(const std::string& path) = 0;
};

} // namespace zelk::core
