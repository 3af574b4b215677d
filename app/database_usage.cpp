#include "database_usage.hpp"

#include "zelk/core/file_scope.hpp"
#include "zelk/engine/database_state_file.hpp"
#include "zelk/facilities/sqlite_database.hpp"

#include <algorithm>
#include <cstdlib>

namespace zelk::app {

DatabaseUsage::DatabaseUsage(std::optional<std::filesystem::path> stateDir,
                             std::function<void(const std::string&)> log)
    : stateDir_(std::move(stateDir)), log_(std::move(log)) {}

DatabaseUsage::Pass DatabaseUsage::read(core::FileAccess& posix, const std::string& home,
                                        bool afresh, const std::vector<core::ToolId>& leftOut) {
    if (!loaded_) {
        loaded_ = true;
        if (stateDir_) {
            states_ = engine::readDatabaseStateFile(*stateDir_).value_or(core::DatabaseStates{});
        }
    }
    Pass pass;
    pass.dropped = afresh && !states_.empty();
    if (afresh) {
        states_.clear();
    }
    std::map<std::string, std::string> variables;
    for (const std::string_view name : core::databaseVariables()) {
        if (const char* value = std::getenv(std::string(name).c_str())) {
            variables.emplace(name, value);
        }
    }
    pass.databases = core::discoverDatabases(home, variables);
    std::erase_if(pass.databases, [&](const core::DatabaseLocation& database) {
        return std::find(leftOut.begin(), leftOut.end(), database.tool) != leftOut.end();
    });
    // Only the database files themselves may be looked at, whatever else lies beside them.
    std::vector<std::string> patterns;
    for (const auto& database : pass.databases) {
        patterns.push_back(database.path);
        patterns.push_back(database.path + "-wal");
    }
    core::ScopedFileAccess files(posix, {core::FileScope(), core::FileScope(patterns, home)});
    const core::SqlOpener open = [](const std::string& path) {
        return facilities::openSqliteReadOnly(path);
    };
    pass.found = core::scanDatabases(files, open, pass.databases, states_);
    return pass;
}

bool DatabaseUsage::addTo(core::ScanResult& scan, Pass pass) {
    std::set<std::string> problems;
    for (const core::Error& problem : pass.found.problems) {
        problems.insert(problem.message);
        if (!reported_.contains(problem.message)) {
            log_(problem.message + "; its last figures are kept and it is read again next pass");
        }
    }
    reported_ = std::move(problems);
    core::leaveMovedSessionsToDatabases(scan, states_, pass.databases);
    for (core::UsageSource& source : pass.found.sources) {
        scan.others.push_back(std::move(source));
    }
    const bool changed = pass.found.changed || pass.dropped;
    if (stateDir_ && changed) {
        if (auto saved = engine::writeDatabaseStateFile(*stateDir_, states_); !saved) {
            log_("cannot save the database state: " + saved.error().message);
        }
    }
    return changed;
}

} // namespace zelk::app
