#pragma once
// Finds every Claude Code and Codex log, re-reads only the files that changed.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zelk/core/file_access.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/result.hpp"
#include "zelk/core/rollups.hpp"

namespace zelk::core {

struct ScanRecord {
    ToolId tool; // "claude" or "codex"
    std::uint64_t size = 0;
    std::int64_t mtimeMs = 0;
    std::optional<std::string> project;
    DayModelUsage days;
    std::optional<std::vector<std::string>> keys; // Claude Code records only

    bool operator==(const ScanRecord&) const = default;
};

// Entries in processing order (Claude Code files sorted, then Codex files sorted).
using ScanState = std::vector<std::pair<std::string, ScanRecord>>;

struct ScanResult {
    ScanState state;
    std::vector<UsageSource> sources; // one per state entry, same order
};

// Runs `count` independent jobs, possibly at once; returns when all are done.
// The core owns no threads: whoever calls the scanner may lend it some.
using ParallelFor = std::function<void(std::size_t count, const std::function<void(std::size_t)>&)>;

std::vector<std::string> listLogFiles(FileAccess& files, const std::string& directory);

// Fails only when the home directory or a path join fails.
Result<ScanResult> scanLogs(FileAccess& files, const ScanState& previous,
                            const ParallelFor& parallel = {});

Json toJson(const ScanState& state);
ScanState scanStateFromJson(const Json& value);

} // namespace zelk::core
