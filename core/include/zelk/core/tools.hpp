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
};

// Reads one log file; never fails. `keys` holds the request keys counted so far in the scan
// (see `Tool::keyedRequests`); `addedKeys` as for parseClaudeLog.
using LogParser = LogParseResult (*)(std::string_view text, RequestKeySet& keys,
                                     std::vector<RequestKey>* addedKeys, const LogFile& file);

struct Tool {
    ToolId id;
    std::string_view text;  // the id in every stored and sent form: "claude"
    std::string_view label; // as people read it: "Claude Code"
    // Folders below the home folder ('/' between components) whose ".jsonl" files, at any
    // depth, are the tool's logs where the tool writes them by default. None for a tool whose
    // usage comes from its service.
    std::span<const std::string_view> logRoots;
    LogParser parse = nullptr; // set for a tool with log roots
    // One response may be logged in several files under one request key; it counts once,
    // in the first file of the scan that holds it.
    bool keyedRequests = false;
    // The environment variable that moves the tool's own folder elsewhere, and the folders
    // below that folder that hold its logs. Empty when the tool has none.
    std::string_view homeVariable;
    std::span<const std::string_view> logFoldersInHome;
    // Whether `logRoots` are read as well while the variable is set.
    bool defaultRootsBesideVariable = false;
    // A log's file name names its session (it carries the session's id): two files of the
    // same name are one session, wherever below the roots they lie.
    bool sessionByFileName = false;
};

// Every tool, in the order every list shows them.
std::span<const Tool> allTools();
const Tool& toolOf(ToolId id);

std::string_view toText(ToolId id);
// None for a text that names no tool.
std::optional<ToolId> toolIdFromText(std::string_view text);

// The components of a log root, for FileAccess::join after the home folder.
std::vector<std::string_view> rootComponents(std::string_view root);

} // namespace zelk::core
