#pragma once
// The scan state kept in a file of its own beside "cache.json": the per-file records are the
// bulk of what Zelk remembers, and they change only when a log does, so keeping them apart
// lets a pass over unchanged logs write nothing about them.

#include "zelk/core/result.hpp"
#include "zelk/core/scanner.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::engine {

inline constexpr const char* kScanStateFile = "scan-state.json";

// The state in "scan-state.json"; none when the file is missing or does not read. Made in
// another zone than `zone` (facilities::localZoneId()), only its retained records: the logs
// are read afresh, which loses nothing.
std::optional<core::ScanState> readScanStateFile(const std::filesystem::path& dataDir,
                                                 std::string_view zone = {});

// Replaces "scan-state.json" atomically (temporary file, flush, rename); its dates are local
// dates of `zone`.
core::Result<void> writeScanStateFile(const std::filesystem::path& dataDir,
                                      const core::ScanState& state, std::string_view zone = {});

// The same in two steps, so that the write can go on beside other work once the text is
// made: the file's text for `state`, and the replacement of the file with it.
std::string scanStateFileText(const core::ScanState& state, std::string_view zone = {},
                              const core::ParallelFor& parallel = {});
core::Result<void> writeScanStateText(const std::filesystem::path& dataDir, std::string_view text);

// The state an older Zelk kept under `scanState` in "cache.json", read from the disk as it
// is; none when there is none.
std::optional<core::ScanState> readScanStateOfOldCache(const std::filesystem::path& dataDir);

} // namespace zelk::engine
