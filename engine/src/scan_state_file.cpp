#include "zelk/engine/scan_state_file.hpp"

#include "store_file.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/engine/settings.hpp"

#include <fstream>
#include <string>

namespace zelk::engine {

namespace {

// Bumped when a record's meaning changes; a file of another version is read afresh.
constexpr int kVersion = 1;

} // namespace

std::optional<core::ScanState> readScanStateFile(const std::filesystem::path& dataDir,
                                                 std::string_view zone) {
    // One read into a buffer of the file's size, padded for the parser to read it in place:
    // megabytes, read at every start and report.
    std::ifstream in(dataDir / kScanStateFile, std::ios::binary | std::ios::ate);
    if (!in) {
        return std::nullopt;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return std::nullopt;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(size) + core::kScanStatePadding);
    text.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(text.data(), size)) {
        return std::nullopt;
    }
    return core::readPaddedScanStateDocument(text, kVersion, zone);
}

core::Result<void> writeScanStateFile(const std::filesystem::path& dataDir,
                                      const core::ScanState& state, std::string_view zone) {
    return replaceFileAtomically(dataDir / kScanStateFile,
                                 core::writeScanStateDocument(state, kVersion, zone));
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
