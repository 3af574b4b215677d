#pragma once
// Finds the log files of every tool with log roots, re-reads only the files that changed.

#include "zelk/core/file_access.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/log_roots.hpp"
#include "zelk/core/result.hpp"
#include "zelk/core/rollups.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

struct ScanRecord {
    ToolId tool; // a tool with log roots
    std::uint64_t size = 0;
    std::int64_t mtimeMs = 0;
    std::optional<std::string> project;
    DayModelUsage days;
    std::optional<std::vector<std::string>> keys; // tools with keyed requests only

    bool operator==(const ScanRecord&) const = default;
};

// Entries in processing order: tool by tool in table order, each tool's files sorted.
using ScanState = std::vector<std::pair<std::string, ScanRecord>>;

enum class LogRootState {
    Found,      // listed (it may hold no log)
    Missing,    // nothing there
    Unreadable, // there, but it cannot be listed
};

// What one pass found at one log root.
struct LogRootReport {
    LogRoot root;
    LogRootState state = LogRootState::Missing;
    std::size_t files = 0; // ".jsonl" files at any depth, each path counted

    bool operator==(const LogRootReport&) const = default;
};

struct ScanResult {
    ScanState state;
    std::vector<UsageSource> sources; // one per state entry, same order
    std::vector<LogRootReport> roots; // one per root, in the order given
    // The state differs from the previous one: a file was read again, appeared or went.
    bool changed = false;
};

// Runs `count` independent jobs, possibly at once; returns when all are done.
// The core owns no threads: whoever calls the scanner may lend it some.
using ParallelFor = std::function<void(std::size_t count, const std::function<void(std::size_t)>&)>;

std::vector<std::string> listLogFiles(FileAccess& files, const std::string& directory);

// Bytes of changed files read and parsed before their records are merged and bucketed:
// bounds what a first scan of years of logs holds in memory at once.
inline constexpr std::uint64_t kScanBatchBytes = 64ull << 20;

// Reads the default roots of the home directory (see log_roots.hpp).
// Fails only when the home directory or a path join fails. With `parallel`, changed files
// are read and parsed on the lent threads (`files` must then allow concurrent calls); the
// result is exactly that of handling them one at a time in processing order.
Result<ScanResult> scanLogs(FileAccess& files, const ScanState& previous,
                            const ParallelFor& parallel = {},
                            std::uint64_t batchBytes = kScanBatchBytes);

// The same, taking the previous state over: unchanged records move into the new state
// instead of being copied, which keeps a scan of an unchanged tree cheap. `previous` is left
// untouched when the scan fails.
Result<ScanResult> scanLogs(FileAccess& files, ScanState&& previous,
                            const ParallelFor& parallel = {},
                            std::uint64_t batchBytes = kScanBatchBytes);

// The same over the given roots, tool by tool in table order. One file reached below
// several roots (a linked folder, two roots naming one folder) is one file: it counts once,
// under the path that sorts first. For a tool whose file names name sessions, two files of
// one name are one session: the one modified last counts; and a file that moved to another
// root since the previous scan keeps its record when its size and time did not change.
Result<ScanResult> scanLogs(FileAccess& files, const std::vector<LogRoot>& roots,
                            ScanState&& previous, const ParallelFor& parallel = {},
                            std::uint64_t batchBytes = kScanBatchBytes);
Result<ScanResult> scanLogs(FileAccess& files, const std::vector<LogRoot>& roots,
                            const ScanState& previous, const ParallelFor& parallel = {},
                            std::uint64_t batchBytes = kScanBatchBytes);

// Orders path texts as sequences of UTF-16 code units (no locale rules): negative, zero or
// positive like std::string_view::compare.
int compareUtf16(std::string_view a, std::string_view b);

// The cache form: one object, paths as member names; an absent `project` or `keys` is left
// out. The reader is lenient: mistyped members read as their zero value; entries that are
// not objects, or name no tool with log roots, are dropped (their files are read afresh).
Json toJson(const ScanState& state);
ScanState scanStateFromJson(const Json& value);

// A document {"files": <the cache form>, "version": N, "zone": Z}, written and read as text
// directly (megabytes on years of logs, read at every start). The reader takes what
// scanStateFromJson takes; none when the text is not such a document of that version. The
// records' dates are local dates of zone Z (left out when empty): the reader gives none for
// a document of another zone (an absent or mistyped "zone" reads as empty).
std::string writeScanStateDocument(const ScanState& state, int version, std::string_view zone = {});
std::optional<ScanState> readScanStateDocument(std::string_view text, int version,
                                               std::string_view zone = {});

} // namespace zelk::core
