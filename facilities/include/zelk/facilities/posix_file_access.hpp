#pragma once
// The file and path services on a POSIX system. Stateless: safe to call from any thread.

#include "zelk/core/file_access.hpp"

namespace zelk::facilities {

class PosixFileAccess final : public core::FileAccess {
public:
    // $HOME when it holds an absolute path, otherwise the password database's entry.
    core::Result<std::string> homeDir() override;
    core::Result<std::string> join(const std::vector<std::string_view>& parts) override;
    // Entries carry their own type (links are not followed); names that are not valid
    // UTF-8, and entries whose type cannot be read, are left out.
    core::Result<std::vector<core::DirEntry>> listDir(const std::string& path) override;
    core::Result<core::FileStatus> status(const std::string& path) override;
    // Regular files only: a pipe or device named like a log must not block the scan.
    core::Result<std::string> readText(const std::string& path) override;
    // Reuses the storage of `buffer`; valid UTF-8 without a byte-order mark is not copied.
    core::Result<void> readTextInto(const std::string& path, std::string& buffer) override;
    core::Result<std::string> realPath(const std::string& path) override;
    // Walks with directory handles: each entry costs one listing entry and, for a file, one
    // status relative to its folder's handle; no path is resolved again, at any depth.
    core::Result<void> findFiles(const std::string& root, std::string_view suffix,
                                 const Admit& admit, std::vector<core::FoundFile>& out) override;
    core::Result<void> readTextBelow(const std::string& directory, std::string_view relative,
                                     std::string& buffer) override;
    // Bytes that are not valid UTF-8 are left as stored.
    core::Result<void> readStoredInto(const std::string& path, std::string& buffer) override;
    core::Result<void> readStoredBelow(const std::string& directory, std::string_view relative,
                                       std::string& buffer) override;
};

} // namespace zelk::facilities
