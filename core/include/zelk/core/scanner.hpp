#pragma once
// Finds the log files of every tool with log roots, re-reads only the files that changed.

#include "zelk/core/file_access.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/log_roots.hpp"
#include "zelk/core/request_key.hpp"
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
    std::optional<std::vector<RequestKey>> keys; // tools with keyed requests only
    // Set on a record kept after its file went (deleted, moved out, archived beyond the
    // roots): when a pass first found it gone. It counts like any other, and its keys stay
    // its own.
    std::optional<std::int64_t> retainedSinceMs;

    bool retained() const { return retainedSinceMs.has_value(); }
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
    std::vector<LogRootReport> roots; // one per root, in the order given
    // The state differs from the previous one: a file was read again, appeared or went.
    bool changed = false;
    // Usage read beside the state (the tools' databases), counted after the state's records.
    std::vector<UsageSource> others;
    // Per state entry, when not empty: `others` counts its usage now, so the entry adds none.
    std::vector<bool> countedByOthers;
    // Usage read beside the state differs from the previous pass's: the figures are to be
    // made again even where the state is the same.
    bool othersChanged = false;
};

// The usage the figures are made from: one source per state entry, in order, but for those
// that `countedByOthers` (per entry, when not empty) marks. Made only when the figures are,
// so that a pass over unchanged logs copies no record's days.
std::vector<UsageSource> usageSources(const ScanState& state,
                                      const std::vector<bool>& countedByOthers = {});
// The state's sources, then the others.
std::vector<UsageSource> usageSources(const ScanResult& scan);
// The same, taking the records' projects and days and the others over: for a caller done with
// them, which spares copying every record's days.
std::vector<UsageSource> takeUsageSources(ScanResult& scan);

// What a scan does with the record of a file that is gone. Off: the record goes. On: it stays,
// marked retained since `nowMs`, until its file comes back (at its path, or for a tool whose
// file names name sessions, under that name anywhere below its roots), which reads the file
// again in its place. A record whose path lies below none of the roots read now (a folder
// taken out of the settings) goes either way.
struct KeepGoneFiles {
    bool keep = false;
    std::int64_t nowMs = 0;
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
                            std::uint64_t batchBytes = kScanBatchBytes, KeepGoneFiles gone = {});
Result<ScanResult> scanLogs(FileAccess& files, const std::vector<LogRoot>& roots,
                            const ScanState& previous, const ParallelFor& parallel = {},
                            std::uint64_t batchBytes = kScanBatchBytes, KeepGoneFiles gone = {});

// What the retained records hold: how many files, what they cost, since when.
struct RetainedSummary {
    std::size_t files = 0;
    double costUSD = 0;
    std::optional<std::int64_t> sinceMs; // the earliest retainedSinceMs; none without files

    bool operator==(const RetainedSummary&) const = default;
};
RetainedSummary summarizeRetained(const ScanState& state);

// Drops the retained records. When one of them held request keys, the live records of tools
// with keyed requests go too, so their files are read again and count the requests that the
// dropped records had counted. Returns whether the state changed.
bool forgetRetained(ScanState& state);

// A scan as the user chose for files that are gone: with `gone.keep` their records stay;
// without, they go, and so does what earlier passes kept (see forgetRetained); the result is
// then marked changed when that dropped a record.
Result<ScanResult> scanWithRetention(FileAccess& files, const std::vector<LogRoot>& roots,
                                     ScanState&& previous, const ParallelFor& parallel,
                                     KeepGoneFiles gone);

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
// records' dates are local dates of zone Z (left out when empty): of a document of another
// zone the reader gives the retained records alone, whose logs cannot be read again (an
// absent or mistyped "zone" reads as empty).
// With `parallel`, the text is made on two of its threads.
std::string writeScanStateDocument(const ScanState& state, int version, std::string_view zone = {},
                                   const ParallelFor& parallel = {});
std::optional<ScanState> readScanStateDocument(std::string_view text, int version,
                                               std::string_view zone = {});
// The same, parsed in place when `text`'s buffer holds at least kScanStatePadding bytes past
// its end (a string reserved so before it was filled), which spares a copy of megabytes.
inline constexpr std::size_t kScanStatePadding = 64;
std::optional<ScanState> readPaddedScanStateDocument(const std::string& text, int version,
                                                     std::string_view zone = {});
// The same over `text` in a buffer whose first `readable` bytes may be read.
std::optional<ScanState> readPaddedScanStateDocument(std::string_view text, std::size_t readable,
                                                     int version, std::string_view zone = {});

} // namespace zelk::core
