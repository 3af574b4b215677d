#pragma once
// Where each tool's logs are: the folders its environment variable names, the folders it
// writes to by default, and the folders the user added. A pure function of those inputs, so
// the scanner, the file access scopes, `zelk report` and the settings all read the same list.

#include "zelk/core/json.hpp"
#include "zelk/core/usage.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::core {

enum class LogRootOrigin {
    Variable, // below the folder the tool's environment variable names
    Default,  // where the tool writes by default
    Added,    // a folder the user added in the settings
};

struct LogRoot {
    ToolId tool;
    std::string path; // absolute, lexically normal
    LogRootOrigin origin;
    // The folder file access admits, with everything below it: a default root's tool folder
    // ("~/.claude" for "~/.claude/projects"), any other root itself.
    std::string grant;

    bool operator==(const LogRoot&) const = default;
};

// Folders the user added, per tool, in the order added.
using AddedLogFolders = std::vector<std::pair<ToolId, std::string>>;

struct LogRootInputs {
    std::string home; // absolute
    // The environment's values of the tools' variables (see `logRootVariables`); an empty
    // value counts as unset.
    std::map<std::string, std::string, std::less<>> variables;
    AddedLogFolders added;
};

// Tool by tool in table order: the variable's roots, then the defaults (left out while the
// variable is set, for a tool that reads them only without it), then the added folders. A
// path that comes twice is kept once, where it came first. Values that are not absolute
// paths (after "~" stands for the home folder) are passed over: they would depend on the
// folder Zelk happened to start in.
std::vector<LogRoot> discoverLogRoots(const LogRootInputs& inputs);

// The names of the environment variables the tool table reads.
std::vector<std::string_view> logRootVariables();

// "~", "~/x" and absolute paths, lexically normalised ("", "." dropped, ".." pops, no
// trailing "/"); none for anything else.
std::optional<std::string> absoluteFolder(std::string_view text, std::string_view home);

// The path with "~" for the home folder, as people read it.
std::string withTilde(std::string_view path, std::string_view home);

// The "leftOutTools" setting: ["gemini", ...], tools whose logs are not read and whose usage no
// figure holds. Lenient: texts naming no tool with logs are passed over; table order, each once.
std::vector<ToolId> leftOutToolsFromJson(const Json& value);
// The same, strictly: none unless every entry is a text naming a tool with logs.
std::optional<std::vector<ToolId>> checkLeftOutTools(const Json& value);
Json toJson(const std::vector<ToolId>& tools);
// The roots of the tools not left out.
std::vector<LogRoot> withoutTools(std::vector<LogRoot> roots, const std::vector<ToolId>& leftOut);

// The "extraLogFolders" setting: {"claude": [...], "codex": [...]}. Lenient: unknown tools,
// tools without logs, entries that are no text or no absolute path are passed over.
AddedLogFolders addedLogFoldersFromJson(const Json& value, std::string_view home);
Json toJson(const AddedLogFolders& folders);

} // namespace zelk::core
