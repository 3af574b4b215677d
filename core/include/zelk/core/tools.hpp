#pragma once
// The tools Zelk reads, one entry each. The scanner, the log file scopes, the stored and sent
// forms and `zelk report` go over this table; only a tool's own reader (its parser, the Cursor
// client) names it. The page reads the same ids, labels and colours from
// ui/src/model/tools.json; a test holds the two alike.

#include "zelk/core/log_parse.hpp"
#include "zelk/core/usage.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

// What a parser may ask about the log it reads besides its text.
struct LogFile {
    std::string_view path;
    // The text of another log of the same tool whose file name, without ".jsonl", ends with
    // `id` (after a character that is no letter or digit, or as the whole name); none when no
    // such log is found or it cannot be read. It reads that log: ask only when needed.
    std::function<std::optional<std::string>(std::string_view id)> logOf;
    // The text of a small file beside the logs (an absolute path the file access admits);
    // none when it cannot be read.
    std::function<std::optional<std::string>(std::string_view path)> readFile;
};

// Reads one log file; never fails. `keys` holds the request keys counted so far in the scan
// (see `Tool::keyedRequests`); `addedKeys` as for parseClaudeLog.
using LogParser = LogParseResult (*)(std::string_view text, RequestKeySet& keys,
                                     std::vector<RequestKey>* addedKeys, const LogFile& file);

// Which files below a tool's log roots are its logs.
struct LogFileMatch {
    // File-name patterns, '*' standing for any run of characters: "*.jsonl", "ui_messages.json".
    std::span<const std::string_view> names;
    // When set, only files below a folder of this name (at any depth under the root) count.
    std::string_view folder = {};
};

struct Tool {
    ToolId id;
    std::string_view text;  // the id in every stored and sent form: "claude"
    std::string_view label; // as people read it: "Claude Code"
    std::string_view color; // "#RRGGBB", the same as the page's table
    // Folders below the home folder ('/' between components) whose files that `logFiles`
    // matches, at any depth, are the tool's logs where the tool writes them by default. None
    // for a tool whose usage comes from its service.
    std::span<const std::string_view> logRoots = {};
    LogFileMatch logFiles = {};
    LogParser parse = nullptr; // set for a tool with log roots
    // One response may be logged in several files under one request key; it counts once,
    // in the first file of the scan that holds it.
    bool keyedRequests = false;
    // Whether `parse` reads a log as stored (FileAccess::readStoredInto), decoding the lines
    // that are not valid UTF-8 itself.
    bool parsesStoredBytes = false;
    // The environment variable that moves the tool's own folder elsewhere, and the folders
    // below that folder that hold its logs. Empty when the tool has none.
    std::string_view homeVariable = {};
    std::span<const std::string_view> logFoldersInHome = {};
    // Whether `logRoots` are read as well while the variable is set.
    bool defaultRootsBesideVariable = false;
    // A log's file name names its session (it carries the session's id): two files of the
    // same name are one session, wherever below the roots they lie.
    bool sessionByFileName = false;
    // The tool's database, below the data folder ($XDG_DATA_HOME, else ~/.local/share):
    // "opencode/opencode.db"; and the variable that names it elsewhere. Empty for a tool
    // without one.
    std::string_view databaseInDataHome = {};
    std::string_view databaseVariable = {};
    // Whether a default root grants its parent, the tool's own folder, whose dot files stay
    // out of reach; a tool that keeps credentials in plain names there grants its roots only.
    bool grantsToolFolder = true;
    // Further files a parser may read, as patterns relative to each of the tool's own (not
    // added) roots: '*' within one component, a leading "../" for the root's parent.
    std::span<const std::string_view> readableNearRoots = {};
};

// Every tool, in the order every list shows them.
std::span<const Tool> allTools();
const Tool& toolOf(ToolId id);

std::string_view toText(ToolId id);
// None for a text that names no tool.
std::optional<ToolId> toolIdFromText(std::string_view text);

// Whether the file at `path` (below `root`) is one of the tool's logs.
bool isLogFile(const LogFileMatch& match, std::string_view root, std::string_view path);

// The file-name endings a walk must look for to meet every file `match` can match, each once.
std::vector<std::string_view> logFileSuffixes(const LogFileMatch& match);

// The components of a log root, for FileAccess::join after the home folder.
std::vector<std::string_view> rootComponents(std::string_view root);

} // namespace zelk::core
