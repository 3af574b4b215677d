#pragma once
// The file and path services the scanner reaches the log trees through.
//
// Implementations must allow concurrent calls from several threads: the scanner reads and
// parses files on the threads its caller lends it.

#include "zelk/core/result.hpp"

#include <cstdint>
#include <functional>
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

// A file found by a walk, with its status (none when it could not be taken).
struct FoundFile {
    std::string path;
    std::optional<FileStatus> status;
};

// `path` normalised lexically: "" and "." components dropped, ".." pops the one before it
// (kept at the start of a relative path, dropped at the root), no trailing "/"; "." for an
// empty relative result.
std::string lexicallyNormal(std::string_view path);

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

    // Appends every entry in and below the directory `root` whose name ends with `suffix`
    // and that is not a directory, in no particular order, each with its status (links
    // followed) and its path joined below `root`. Directories are entered whatever their name,
    // links to directories never; a directory that cannot be listed contributes nothing.
    // When `admit` is given, a folder or file whose joined path it refuses is neither entered,
    // asked its status nor appended. Fails only when a path cannot be joined. This default
    // lists, joins and takes each status through the operations above; an implementation may
    // walk with directory handles instead, in time linear in the number of entries whatever
    // the depth.
    using Admit = std::function<bool(const std::string& path)>;
    virtual Result<void> findFiles(const std::string& root, std::string_view suffix,
                                   const Admit& admit, std::vector<FoundFile>& out);
    // Reads the file at `relative` (components joined by "/") below the directory `directory`
    // without following a symbolic link anywhere below `directory`, into `buffer` as
    // readTextInto does. Reaches paths longer than the system's limit for one path. This
    // default joins the two and reads the whole path.
    virtual Result<void> readTextBelow(const std::string& directory, std::string_view relative,
                                       std::string& buffer);
    // readTextInto and readTextBelow, except that bytes which are not valid UTF-8 may be left
    // as stored, for a reader that decodes the few lines holding them itself and spares the
    // whole-file check. A content that begins with a byte-order mark comes decoded. These
    // defaults give the decoded text, which such a reader reads alike.
    virtual Result<void> readStoredInto(const std::string& path, std::string& buffer) {
        return readTextInto(path, buffer);
    }
    virtual Result<void> readStoredBelow(const std::string& directory, std::string_view relative,
                                         std::string& buffer) {
        return readTextBelow(directory, relative, buffer);
    }
};

} // namespace zelk::core
