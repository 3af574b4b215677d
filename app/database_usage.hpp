#pragma once
// The tools' databases read beside the log files, the same way for the application and for
// `zelk report`.

#include "zelk/core/database_scan.hpp"
#include "zelk/core/file_access.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zelk::app {

class DatabaseUsage {
public:
    // With `stateDir`, what the passes learn is kept in its "database-state.json" across runs.
    DatabaseUsage(std::optional<std::filesystem::path> stateDir,
                  std::function<void(const std::string&)> log);

    // What one pass over the databases found, not yet added to a scan.
    struct Pass {
        std::vector<core::DatabaseLocation> databases;
        core::DatabaseScan found;
        bool dropped = false; // `afresh` cleared states that were kept
    };

    // Brings each database's state up to date. With `afresh`, every database is read again
    // from its start (the logs are being priced anew). The databases of the tools in
    // `leftOut` are not read. Needs nothing of the logs' scan, so it may run beside it.
    Pass read(core::FileAccess& posix, const std::string& home, bool afresh,
              const std::vector<core::ToolId>& leftOut = {});

    // Adds each database session's usage of `pass` to `scan`, leaving the moved sessions'
    // older files out. A database that cannot be read keeps its last figures; its problem is
    // logged once until it changes. Answers whether what the databases add differs from
    // the last pass's.
    bool addTo(core::ScanResult& scan, Pass pass);

    // read, then addTo.
    bool addTo(core::ScanResult& scan, core::FileAccess& posix, const std::string& home,
               bool afresh, const std::vector<core::ToolId>& leftOut = {}) {
        return addTo(scan, read(posix, home, afresh, leftOut));
    }

private:
    std::optional<std::filesystem::path> stateDir_;
    std::function<void(const std::string&)> log_;
    bool loaded_ = false;
    core::DatabaseStates states_;
    std::set<std::string> reported_;
};

} // namespace zelk::app
