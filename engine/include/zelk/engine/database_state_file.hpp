#pragma once
// What the passes over the tools' databases learnt, in a file of its own beside
// "scan-state.json": written only when a database's sessions changed.

#include "zelk/core/database_scan.hpp"
#include "zelk/core/result.hpp"

#include <filesystem>
#include <optional>

namespace zelk::engine {

inline constexpr const char* kDatabaseStateFile = "database-state.json";

// None when the file is missing or does not read (the databases are then read afresh).
std::optional<core::DatabaseStates> readDatabaseStateFile(const std::filesystem::path& dataDir);

// Replaces the file atomically (temporary file, flush, rename).
core::Result<void> writeDatabaseStateFile(const std::filesystem::path& dataDir,
                                          const core::DatabaseStates& states);

} // namespace zelk::engine
