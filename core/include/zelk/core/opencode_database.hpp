#pragma once
// OpenCode's (and Kilo's) database, read pass by pass: only the sessions that changed since
// the last pass are read again, and an unchanged database is not even opened.

#include "zelk/core/file_access.hpp"
#include "zelk/core/json.hpp"
#include "zelk/core/sql_reader.hpp"
#include "zelk/core/usage.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zelk::core {

struct DatabaseSessionRecord {
    std::optional<std::string> project;
    DayModelUsage days;

    bool operator==(const DatabaseSessionRecord&) const = default;
};

// What the last pass learnt of one database: enough to find what changed since, and each
// session's usage.
struct OpenCodeDatabaseState {
    // The database and its write-ahead log as the last pass found them.
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeMs = 0;
    std::uint64_t walSize = 0;
    std::int64_t walMtimeMs = 0;
    // The newest session change seen, and the last row of each table read (rows are added
    // with ever higher row ids).
    std::int64_t sessionUpdatedMs = 0;
    std::int64_t messageRow = 0;
    std::int64_t partRow = 0;
    std::int64_t sessionMessageRow = 0;
    std::map<std::string, DatabaseSessionRecord> sessions;

    bool operator==(const OpenCodeDatabaseState&) const = default;
};

struct DatabasePass {
    bool changed = false;         // a session's record was added, replaced or dropped
    std::optional<Error> error;   // the state is as before; the next pass tries again
    std::optional<Error> warning; // read, but part of it could not be
};

// Brings `state` up to date with the database at `path`. A database that is missing leaves no
// sessions; one that is locked past the busy timeout, damaged or not OpenCode's gives an
// error and keeps the state of the last pass that read it.
DatabasePass refreshOpenCodeDatabase(FileAccess& files, const SqlOpener& open,
                                     const std::string& path, ToolId tool,
                                     OpenCodeDatabaseState& state);

// The stored form, apart from the per-file records; a value that is not one reads as a fresh
// state (the database is read afresh).
Json toJson(const OpenCodeDatabaseState& state);
OpenCodeDatabaseState openCodeDatabaseStateFromJson(const Json& value);

} // namespace zelk::core
