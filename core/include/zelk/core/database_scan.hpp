#pragma once
// The tools that keep their usage in a database: where the database is, and a pass over all of
// them beside the log files' scan.

#include "zelk/core/file_access.hpp"
#include "zelk/core/opencode_database.hpp"
#include "zelk/core/rollups.hpp"
#include "zelk/core/scanner.hpp"
#include "zelk/core/sql_reader.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

struct DatabaseLocation {
    ToolId tool;
    std::string path;

    bool operator==(const DatabaseLocation&) const = default;
};

// Each tool's database: the file its variable names, else below $XDG_DATA_HOME (when it holds
// an absolute path), else below ~/.local/share. `variables` holds the environment's values of
// databaseVariables().
std::vector<DatabaseLocation>
discoverDatabases(std::string_view home, const std::map<std::string, std::string>& variables);
std::vector<std::string_view> databaseVariables();

// Per database path, what the last pass learnt.
using DatabaseStates = std::map<std::string, OpenCodeDatabaseState>;

struct DatabaseScan {
    std::vector<UsageSource> sources; // one per session
    bool changed = false;             // a state changed: worth saving
    std::vector<Error> problems;      // databases kept at their last figures this pass
};

// Brings each database's state up to date (see refreshOpenCodeDatabase); states of databases
// no longer listed are dropped.
DatabaseScan scanDatabases(FileAccess& files, const SqlOpener& open,
                           const std::vector<DatabaseLocation>& databases, DatabaseStates& states);

// A session the tool moved into its database counts there only: its older message files in
// `scan` are marked counted by others (their records stay, should the database go).
void leaveMovedSessionsToDatabases(ScanResult& scan, const DatabaseStates& states,
                                   const std::vector<DatabaseLocation>& databases);

// The stored form: {"databases": {path: state}, "version": N}.
std::string writeDatabaseStatesDocument(const DatabaseStates& states, int version);
// None when the text is not such a document of that version.
std::optional<DatabaseStates> readDatabaseStatesDocument(std::string_view text, int version);

} // namespace zelk::core
