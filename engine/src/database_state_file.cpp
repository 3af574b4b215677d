#include "zelk/engine/database_state_file.hpp"

#include "store_file.hpp"

#include <fstream>
#include <sstream>

namespace zelk::engine {
namespace {

// Bumped when a record's meaning changes; a file of another version is read afresh.
constexpr int kVersion = 1;

} // namespace

std::optional<core::DatabaseStates> readDatabaseStateFile(const std::filesystem::path& dataDir) {
    std::ifstream in(dataDir / kDatabaseStateFile, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return core::readDatabaseStatesDocument(text.view(), kVersion);
}

core::Result<void> writeDatabaseStateFile(const std::filesystem::path& dataDir,
                                          const core::DatabaseStates& states) {
    return replaceFileAtomically(dataDir / kDatabaseStateFile,
                                 core::writeDatabaseStatesDocument(states, kVersion));
}

} // namespace zelk::engine
