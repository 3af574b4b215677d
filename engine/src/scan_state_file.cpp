#include "zelk/engine/scan_state_file.hpp"

#include "store_file.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/engine/settings.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelk::engine {

namespace {

// Bumped when a record's meaning changes; a file of another version is read afresh.
constexpr int kVersion = 1;

} // namespace

std::optional<core::ScanState> readScanStateFile(const std::filesystem::path& dataDir,
                                                 std::string_view zone) {
    const int fd = open((dataDir / kScanStateFile).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
#if defined(MAP_POPULATE)
    // Mapped with its pages in one go rather than copied in: megabytes, read at every start
    // and report. The file is only ever replaced whole, never cut short while mapped. The
    // parser reads a little past the end: the rest of the last page, when it is long enough.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t mapped = (size + page - 1) / page * page;
    if (size > 0 && mapped - size >= core::kScanStatePadding) {
        void* start = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (start != MAP_FAILED) {
            close(fd);
            auto state = core::readPaddedScanStateDocument(
                std::string_view(static_cast<const char*>(start), size), mapped, kVersion, zone);
            munmap(start, mapped);
            return state;
        }
    }
#endif
    // One read into a buffer of the file's size, padded for the parser to read it in place.
    std::string text;
    text.reserve(size + core::kScanStatePadding);
    text.resize(size);
    std::size_t length = 0;
    while (length < size) {
        const ssize_t got = read(fd, text.data() + length, size - length);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    if (length != size) {
        return std::nullopt;
    }
    return core::readPaddedScanStateDocument(text, kVersion, zone);
}

core::Result<void> writeScanStateFile(const std::filesystem::path& dataDir,
                                      const core::ScanState& state, std::string_view zone) {
    return writeScanStateText(dataDir, scanStateFileText(state, zone));
}

std::string scanStateFileText(const core::ScanState& state, std::string_view zone,
                              const core::ParallelFor& parallel) {
    return core::writeScanStateDocument(state, kVersion, zone, parallel);
}

core::Result<void> writeScanStateText(const std::filesystem::path& dataDir, std::string_view text) {
    return replaceFileAtomically(dataDir / kScanStateFile, text);
}

std::optional<core::ScanState> readScanStateOfOldCache(const std::filesystem::path& dataDir) {
    const core::Json cache =
        readStoreFile(dataDir / kCacheFile, maxStoreFileBytes(kCacheFile)).value;
    const auto found = cache.find(kScanStateKey);
    if (found == cache.end() || found->is_null()) {
        return std::nullopt;
    }
    return core::scanStateFromJson(*found);
}

} // namespace zelk::engine
