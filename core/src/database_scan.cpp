/*
 * Finds the session databases of the known tools, refreshes a remembered state for each and turns
 * the sessions into scan sources. The location step works from the home folder and environment
 * values it is given, and its list is then passed to the scan. leaveMovedSessionsToDatabases reads
 * the states the scan has filled, so it has to run after scanDatabases; it marks log files whose
 * session a database already holds. The last two functions store and restore the states under a
 * version number.
 */
#include "zelk/core/database_scan.hpp"

#include "zelk/core/log_roots.hpp"
#include "zelk/core/tools.hpp"

#include <set>

namespace zelk::core {

// Names the variables discoverDatabases looks up, so a caller can collect just these values for
// its map.
std::vector<std::string_view> databaseVariables() {
    std::vector<std::string_view> names = {"XDG_DATA_HOME"};
    for (const Tool& tool : allTools()) {
        if (!tool.databaseVariable.empty()) {
            names.push_back(tool.databaseVariable);
        }
    }
    return names;
}

std::vector<DatabaseLocation>
discoverDatabases(std::string_view home, const std::map<std::string, std::string>& variables) {
    // An empty variable is treated like one that is not set, so the default location applies.
    const auto value = [&variables](std::string_view name) -> std::optional<std::string> {
        const auto it = variables.find(std::string(name));
        if (it == variables.end() || it->second.empty()) {
            return std::nullopt;
        }
        return it->second;
    };
    std::vector<DatabaseLocation> found;
    const auto homeFolder = absoluteFolder(home, home);
    std::optional<std::string> dataHome;
    // A relative XDG_DATA_HOME is ignored, as the XDG specification asks, and the default under
    // the home folder is used.
    if (auto xdg = value("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
        dataHome = lexicallyNormal(*xdg);
    } else if (homeFolder) {
        dataHome = *homeFolder + "/.local/share";
    }
    for (const Tool& tool : allTools()) {
        if (tool.databaseInDataHome.empty()) {
            continue;
        }
        std::optional<std::string> path;
        // The tool's own variable names the database itself and wins over the data folder. When
        // neither gives a path, the tool is left out of the list.
        if (auto named = value(tool.databaseVariable)) {
            path = absoluteFolder(*named, homeFolder.value_or(""));
        } else if (dataHome) {
            path = lexicallyNormal(*dataHome + "/" + std::string(tool.databaseInDataHome));
        }
        if (path) {
            found.push_back({tool.id, std::move(*path)});
        }
    }
    return found;
}

DatabaseScan scanDatabases(FileAccess& files, const SqlOpener& open,
                           const std::vector<DatabaseLocation>& databases, DatabaseStates& states) {
    DatabaseScan scan;
    std::set<std::string> listed;
    for (const DatabaseLocation& database : databases) {
        listed.insert(database.path);
        // Creates an empty state for a database seen for the first time. The reference lets the
        // refresh update the remembered state in place.
        OpenCodeDatabaseState& state = states[database.path];
        const DatabasePass pass =
            refreshOpenCodeDatabase(files, open, database.path, database.tool, state);
        scan.changed = scan.changed || pass.changed;
        if (pass.error) {
            scan.problems.push_back(*pass.error);
        }
        if (pass.warning) {
            scan.problems.push_back(*pass.warning);
        }
        // Runs even after an error or a warning, so the sessions the state holds after the refresh
        // are still reported.
        for (const auto& [id, record] : state.sessions) {
            scan.sources.push_back({database.tool, record.project, record.days});
        }
    }
    // Forgets databases that are no longer listed. The erase stands left of the ||, because
    // short-circuiting would skip it whenever something had already changed.
    scan.changed =
        std::erase_if(states,
                      [&listed](const auto& entry) { return !listed.contains(entry.first); }) > 0 ||
        scan.changed;
    return scan;
}

void leaveMovedSessionsToDatabases(ScanResult& scan, const DatabaseStates& states,
                                   const std::vector<DatabaseLocation>& databases) {
    // The session ids are views into `states`, which must stay unchanged while this set is in use.
    // The tool is part of the key, so equal ids of different tools do not mix.
    std::set<std::pair<ToolId, std::string_view>> moved;
    for (const DatabaseLocation& database : databases) {
        if (auto it = states.find(database.path); it != states.end()) {
            for (const auto& [id, record] : it->second.sessions) {
                moved.emplace(database.tool, id);
            }
        }
    }
    if (moved.empty()) {
        return;
    }
    for (std::size_t i = 0; i < scan.state.size(); ++i) {
        const std::string_view path = scan.state[i].first;
        const ToolId tool = scan.state[i].second.tool;
        if (toolOf(tool).databaseInDataHome.empty()) {
            continue;
        }
        // .../message/<session>/<message>.json
        const std::string_view folder = path.substr(0, path.rfind('/'));
        // For "/d/message/s1/m1.json" the folder is "/d/message/s1" and the session "s1".
        const std::string_view session = folder.substr(folder.rfind('/') + 1);
        if (moved.contains({tool, session})) {
            // Sized only once there is something to mark. Later calls change nothing, and marks
            // already set are kept.
            scan.countedByOthers.resize(scan.state.size());
            scan.countedByOthers[i] = true;
        }
    }
}

std::string writeDatabaseStatesDocument(const DatabaseStates& states, int version) {
    Json databases = Json::object();
    for (const auto& [path, state] : states) {
        databases[path] = toJson(state);
    }
    return writeStoreJson(Json{{"databases", std::move(databases)}, {"version", version}});
}

// Gives none for text that does not parse, a different version or a missing member, so states
// written in another format are not taken over.
std::optional<DatabaseStates> readDatabaseStatesDocument(std::string_view text, int version) {
    auto value = parseBoundedJson(text, {1u << 30, kMaxJsonDepth});
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    const auto number = value->find("version");
    const auto databases = value->find("databases");
    if (number == value->end() || !number->is_number_integer() || *number != version ||
        databases == value->end() || !databases->is_object()) {
        return std::nullopt;
    }
    DatabaseStates states;
    for (const auto& [path, state] : databases->items()) {
        states.emplace(path, openCodeDatabaseStateFromJson(state));
    }
    return states;
}

} // namespace zelk::core
