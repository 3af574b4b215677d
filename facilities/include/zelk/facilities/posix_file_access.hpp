#pragma once
// The file and path services on a POSIX system. Safe to call from any thread.

#include "zelk/core/file_access.hpp"
#include "zelk/core/scanner.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelk::facilities {

class PosixFileAccess final : public core::FileAccess {
public:
    // Nanoseconds since 1970 on the clock file times are taken from.
    using Clock = std::function<std::int64_t()>;
    // `now` stands in for the system's clock when judging whether a folder's listing may be
    // kept (tests).
    explicit PosixFileAccess(Clock now = {});
    ~PosixFileAccess() override;
    PosixFileAccess(const PosixFileAccess&) = delete;
    PosixFileAccess& operator=(const PosixFileAccess&) = delete;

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
    // Each folder's entries are taken in the order of the paths below it (a subfolder as its
    // name and a '/'), so the files of a tree whose folders hold either files or subfolders
    // come in path order.
    // A folder's listing is kept from walk to walk and read again only when the folder's
    // modification or change time moved, or when it was listed within kSettleNs of its last
    // change (a change within the same timestamp tick would not show).
    core::Result<void> findFiles(const std::string& root, std::string_view suffix,
                                 const Admit& admit, std::vector<core::FoundFile>& out) override;
    core::Result<void> readTextBelow(const std::string& directory, std::string_view relative,
                                     std::string& buffer) override;
    // Bytes that are not valid UTF-8 are left as stored.
    core::Result<void> readStoredInto(const std::string& path, std::string& buffer) override;
    core::Result<void> readStoredBelow(const std::string& directory, std::string_view relative,
                                       std::string& buffer) override;

    // The status reads of later walks are shared out over `parallel`, read while the walk
    // goes on: the walk itself then runs as one of its jobs, so `admit` may be called on any
    // of its threads (one call at a time), and findFiles must not be called from one of them.
    void shareStatusReads(core::ParallelFor parallel) { parallel_ = std::move(parallel); }

    // Covers the coarsest common timestamps (FAT's 2 s) and the kernel's coarse clock.
    static constexpr std::int64_t kSettleNs = 2'000'000'000 + 100'000'000;
    // Folder listings the walks have read from the system so far.
    std::uint64_t foldersListed() const;

    struct Listing;

private:
    Clock now_;
    core::ParallelFor parallel_;
    mutable std::mutex knownMutex_;
    struct Known {
        std::shared_ptr<const Listing> listing;
        std::uint64_t walk = 0; // the last walk that passed the folder
    };
    std::unordered_map<std::string, Known> known_;
    std::uint64_t walks_ = 0;
    std::uint64_t listed_ = 0;
};

} // namespace zelk::facilities
