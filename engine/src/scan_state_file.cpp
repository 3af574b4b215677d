#include "zelk/engine/scan_state_file.hpp"

#include "store_file.hpp"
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
    const core::Json value = core::Json::parse(text.str(), nullptr, false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto version = value.find("version");
    const auto files = value.find("files");
    if (version == value.end() || *version != kVersion || files == value.end() ||
        !files->is_object()) {
        return std::nullopt;
    }
    return core::scanStateFromJson(*files);
}

core::Result<void> writeScanStateFile(const std::filesystem::path& dataDir,
                                      const core::ScanState& state) {
    // One line: the file is read by programs only, and its size is what a save costs.
    const core::Json value = {{"version", kVersion}, {"files", core::toJson(state)}};
    return replaceFileAtomically(dataDir / kScanStateFile, value.dump());
}

std::optional<core::ScanState> readScanStateOfOldCache(const std::filesystem::path& dataDir) {
    const core::Json cache = readStoreFile(dataDir / kCacheFile);
    const auto found = cache.find(kScanStateKey);
    if (found == cache.end() || found->is_null()) {
        return std::nullopt;
    }
    return core::scanStateFromJson(*found);
}

} // namespace zelk::engine
