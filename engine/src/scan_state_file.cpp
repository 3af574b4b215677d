#include "zelk/engine/scan_state_file.hpp"

#include "store_file.hpp"
#include "zelk/engine/json_store.hpp"
#include "zelk/engine/settings.hpp"

#include <fstream>
#include <sstream>

namespace zelk::engine {

namespace {

// Bumped when a record's meaning changes; a file of another version is read afresh.
constexpr int kVersion = 1;

} // namespace

std::optional<core::ScanState> readScanStateFile(const std::filesystem::path& dataDir) {
    std::ifstream in(dataDir / kScanStateFile, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return core::readScanStateDocument(text.view(), kVersion);
}

core::Result<void> writeScanStateFile(const std::filesystem::path& dataDir,
                                      const core::ScanState& state) {
    return replaceFileAtomically(dataDir / kScanStateFile,
                                 core::writeScanStateDocument(state, kVersion));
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
