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

    // Adds each database session's usage to `scan`, leaving the moved sessions' older files
    // out. With `afresh`, every database is read again from its start (the logs are being
    // priced anew). A database that cannot be read keeps its last figures; its problem is
    // logged once until it changes.
    // The databases of the tools in `leftOut` are not read. Answers whether what the
    // databases add differs from the last call's.
    bool addTo(core::ScanResult& scan, core::FileAccess& posix, const std::string& home,
               bool afresh, const std::vector<core::ToolId>& leftOut = {});

private:
    std::optional<std::filesystem::path> stateDir_;
    std::function<void(const std::string&)> log_;
    bool loaded_ = false;
    core::DatabaseStates states_;
    std::set<std::string> reported_;
};

} // namespace zelk::app
