/*
 * Ties each tool to the places of its logs, the patterns of its log file names and the function
 * that turns a log's text into usage events. The kTools table has its rows in the order of ToolId,
 * and the lookups by id and by text read from it. The parse functions share one signature and
 * mostly adapt it to a parser declared elsewhere; those for Gemini and Cline also read a second
 * file through LogFile::readFile to fill in what the log leaves out. isLogFile and logFileSuffixes
 * work on the same kind of patterns the rows hold. The state kept here between calls is the last
 * parsed Cline task history, guarded by a mutex.
 */
#include "zelk/core/tools.hpp"

#include "zelk/core/cline_parse.hpp"
#include "zelk/core/file_access.hpp"
#include "zelk/core/gemini_log.hpp"
#include "zelk/core/opencode_parse.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace zelk::core {
namespace {

// Newer Claude Code releases write below ~/.config/claude, older ones below ~/.claude; people
// who upgraded may have both.
constexpr std::string_view kClaudeRoots[] = {".config/claude/projects", ".claude/projects"};
// Relative to the folder CLAUDE_CONFIG_DIR names, which takes the place of .claude itself, so the
// entry starts below it.
constexpr std::string_view kClaudeFolders[] = {"projects"};
// Archiving a Codex session moves its file from sessions to archived_sessions.
constexpr std::string_view kCodexRoots[] = {".codex/sessions", ".codex/archived_sessions"};
constexpr std::string_view kCodexFolders[] = {"sessions", "archived_sessions"};
constexpr std::string_view kJsonLines[] = {"*.jsonl"};
// Gemini CLI keeps its chats below ~/.gemini/tmp/<project>/chats; Qwen Code, its fork, keeps
// the same form below ~/.qwen/tmp and its own records below ~/.qwen/projects.
constexpr std::string_view kGeminiRoots[] = {".gemini/tmp", ".qwen/tmp", ".qwen/projects"};
// GEMINI_CLI_HOME takes the place of the home folder, not of .gemini, so the entry still begins
// with .gemini, unlike the lists for Claude and Codex.
constexpr std::string_view kGeminiFolders[] = {".gemini/tmp"};
constexpr std::string_view kChats[] = {"*.json", "*.jsonl"};
// Each project folder names its project in ".project_root", in newer releases beside the
// chats' folder under "history".
constexpr std::string_view kGeminiProjectRoots[] = {"*/.project_root",
                                                    "../history/*/.project_root"};

LogParseResult parseClaude(std::string_view text, RequestKeySet& keys,
                           std::vector<RequestKey>* addedKeys, const LogFile&) {
    return parseClaudeLog(text, keys, addedKeys);
}

// The request keys go unused here. The parser gets the bare file name instead of the path:
// "a/b/x.jsonl" is passed as "x.jsonl", and a path without a slash is passed whole.
LogParseResult parseCodex(std::string_view text, RequestKeySet&, std::vector<RequestKey>*,
                          const LogFile& file) {
    const std::size_t slash = file.path.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? file.path : file.path.substr(slash + 1);
    // A log that is read again while it grows would repeat the same warning every pass.
    return parseCodexLog(text, {name, file.logOf, warnOnce});
}

// Takes the project from the log if the parser found one there, and otherwise from a
// ".project_root" file: first the one in the chat's project folder, then the one under "history".
LogParseResult parseGemini(std::string_view text, RequestKeySet& keys,
                           std::vector<RequestKey>* addedKeys, const LogFile& file) {
    LogParseResult result = parseGeminiLog(text, geminiLogForm(file.path), keys, addedKeys);
    // Without readFile there is no way to look further, so the result stays without a project.
    if (result.project || !file.readFile) {
        return result;
    }
    const auto folder = geminiProjectFolder(file.path);
    if (!folder) {
        return result;
    }
    auto named = file.readFile(folder->folder + "/.project_root");
    if (!named) {
        // <tool folder>/tmp/<slug> names its project in <tool folder>/history/<slug>.
        const std::size_t slash = folder->folder.rfind('/');
        // For "/h/.gemini/tmp/abc", slash is the one before "abc" and parent the one before "tmp",
        // which leads to "/h/.gemini/history/" and the slug. With slash at 0 there is no folder
        // above; slash - 1 would wrap round and find that same slash again.
        const std::size_t parent =
            slash == 0 ? std::string::npos : folder->folder.rfind('/', slash - 1);
        if (parent != std::string::npos) {
            named = file.readFile(folder->folder.substr(0, parent) + "/history/" + folder->slug +
                                  "/.project_root");
        }
    }
    if (named) {
        result.project = projectRootText(*named);
        // The events hold the project themselves, so they have to be updated along with the
        // result.
        for (UsageEvent& event : result.events) {
            event.project = result.project;
        }
    }
    return result;
}

// OpenCode and Kilo before their database: one file per message, below the folder of its
// session. The database holds the rest (opencode_database.hpp).
constexpr std::string_view kOpenCodeRoots[] = {".local/share/opencode/storage"};
constexpr std::string_view kKiloRoots[] = {".local/share/kilo/storage"};
constexpr std::string_view kMessageFiles[] = {"*.json"};
// Both keep their data below $XDG_DATA_HOME when it is set.
constexpr std::string_view kOpenCodeFolders[] = {"opencode/storage"};
constexpr std::string_view kKiloFolders[] = {"kilo/storage"};

// Wraps the one message of the file in a session of its own, so that the session parser can be
// used unchanged. The message is named after the file, "msg_1.json" giving "msg_1", and its
// project is set on the events as well as on the result.
LogParseResult parseOpenCodeFile(std::string_view text, ToolId tool, std::string_view path) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
    std::string_view name = path.substr(path.rfind('/') + 1);
    if (name.ends_with(".json")) {
        name.remove_suffix(5);
    }
    OpenCodeSession session;
    session.messages.push_back({std::string(name), std::string(text), std::nullopt, std::nullopt});
    LogParseResult result;
    result.events = parseOpenCodeSession(session, tool);
    result.project = openCodeMessageProject(session.messages.front().data);
    for (UsageEvent& event : result.events) {
        event.project = result.project;
    }
    return result;
}

LogParseResult parseOpenCode(std::string_view text, RequestKeySet&, std::vector<RequestKey>*,
                             const LogFile& file) {
    return parseOpenCodeFile(text, ToolId::OpenCode, file.path);
}

LogParseResult parseKilo(std::string_view text, RequestKeySet&, std::vector<RequestKey>*,
                         const LogFile& file) {
    return parseOpenCodeFile(text, ToolId::Kilo, file.path);
}

// Cline in VS Code and in editors built on it, each below its own application-data folder,
// and the command-line Cline.
#if defined(__APPLE__)
#define ZELK_EDITOR_DATA "Library/Application Support/"
#else
#define ZELK_EDITOR_DATA ".config/"
#endif
// The macro has to be a literal, since it is joined to the path after it at compile time.
constexpr std::string_view kClineRoots[] = {
    ZELK_EDITOR_DATA "Code/User/globalStorage/saoudrizwan.claude-dev/tasks",
    ZELK_EDITOR_DATA "Code - Insiders/User/globalStorage/saoudrizwan.claude-dev/tasks",
    ZELK_EDITOR_DATA "VSCodium/User/globalStorage/saoudrizwan.claude-dev/tasks",
    ZELK_EDITOR_DATA "Cursor/User/globalStorage/saoudrizwan.claude-dev/tasks",
    ZELK_EDITOR_DATA "Windsurf/User/globalStorage/saoudrizwan.claude-dev/tasks",
    ".cline/data/tasks",
    ".cline/data/sessions",
};
#undef ZELK_EDITOR_DATA
// "ui_messages.json" does not match the second pattern, which wants a dot before "messages".
// parseCline tells the two forms apart by that exact name.
constexpr std::string_view kClineFiles[] = {"ui_messages.json", "*.messages.json"};
// The index of the tasks, which names the model and folder of those whose own file does not.
constexpr std::string_view kClineNear[] = {"../state/taskHistory.json"};

// Every task of one editor is read against the same history file: it is parsed once per text.
std::shared_ptr<const std::map<std::string, ClineTask>> clineHistory(const std::string& text) {
    // One text and its map are remembered, so a different history replaces them. Callers share
    // ownership of the map and may go on reading it after that.
    static std::mutex mutex;
    static std::string lastText;
    static std::shared_ptr<const std::map<std::string, ClineTask>> last;
    {
        std::lock_guard lock(mutex);
        // Before the first parse lastText is empty and would equal an empty history; testing last
        // as well keeps a null map from being returned.
        if (last && text == lastText) {
            return last;
        }
    }
    // Parsing happens outside the lock, so other threads need not wait for it. Two threads may
    // then parse the same text at once; the later one simply stores an equal map.
    auto parsed =
        std::make_shared<const std::map<std::string, ClineTask>>(parseClineTaskHistory(text));
    std::lock_guard lock(mutex);
    lastText = text;
    last = parsed;
    return parsed;
}

// Session files carry all that their parser needs. For "/d/tasks/17/ui_messages.json" the task id
// is "17", and the history is looked up at "/d/state/taskHistory.json", two folders up from the
// task's own.
LogParseResult parseCline(std::string_view text, RequestKeySet&, std::vector<RequestKey>*,
                          const LogFile& file) {
    const std::string_view path = file.path;
    const std::size_t slash = path.rfind('/');
    const std::string_view name = path.substr(slash + 1);
    if (name != "ui_messages.json") {
        return parseClineSessionMessages(text);
    }
    const std::string_view folder = path.substr(0, slash);
    const std::string taskId(folder.substr(folder.rfind('/') + 1));
    // Stays at its defaults when the history cannot be read or does not list the task; the
    // messages are parsed all the same.
    ClineTask task;
    if (file.readFile) {
        if (auto history = file.readFile(
                lexicallyNormal(std::string(folder) + "/../../state/taskHistory.json"))) {
            const auto tasks = clineHistory(*history);
            if (auto it = tasks->find(taskId); it != tasks->end()) {
                task = it->second;
            }
        }
    }
    return parseClineUiMessages(text, task);
}

// The rows must follow the order of ToolId, because toolOf uses the id as the index. A field that
// a row leaves out keeps its default: Cursor has neither log roots nor a parse function here. The
// second value in logFiles is a folder that must lie between the root and the file, as isLogFile
// checks.
constexpr std::array kTools = {
    Tool{.id = ToolId::Claude,
         .text = "claude",
         .label = "Claude Code",
         .color = "#D97757",
         .logRoots = kClaudeRoots,
         .logFiles = {kJsonLines},
         .parse = parseClaude,
         .keyedRequests = true,
         .parsesStoredBytes = true,
         .homeVariable = "CLAUDE_CONFIG_DIR",
         .logFoldersInHome = kClaudeFolders,
         .defaultRootsBesideVariable = true},
    Tool{.id = ToolId::Codex,
         .text = "codex",
         .label = "Codex",
         .color = "#499894",
         .logRoots = kCodexRoots,
         .logFiles = {kJsonLines},
         .parse = parseCodex,
         .homeVariable = "CODEX_HOME",
         .logFoldersInHome = kCodexFolders,
         .sessionByFileName = true},
    Tool{.id = ToolId::Cursor, .text = "cursor", .label = "Cursor", .color = "#A05BC2"},
    // ~/.gemini holds the account's credentials in files without a leading dot: only the
    // chats' folders are granted, and the files naming their projects.
    Tool{.id = ToolId::Gemini,
         .text = "gemini",
         .label = "Gemini CLI",
         .color = "#5555FF",
         .logRoots = kGeminiRoots,
         .logFiles = {kChats, "chats"},
         .parse = parseGemini,
         .keyedRequests = true,
         .homeVariable = "GEMINI_CLI_HOME",
         .logFoldersInHome = kGeminiFolders,
         .defaultRootsBesideVariable = true,
         .grantsToolFolder = false,
         .readableNearRoots = kGeminiProjectRoots},
    Tool{.id = ToolId::OpenCode,
         .text = "opencode",
         .label = "OpenCode",
         .color = "#999900",
         .logRoots = kOpenCodeRoots,
         .logFiles = {kMessageFiles, "message"},
         .parse = parseOpenCode,
         .homeVariable = "XDG_DATA_HOME",
         .logFoldersInHome = kOpenCodeFolders,
         .databaseInDataHome = "opencode/opencode.db",
         .databaseVariable = "OPENCODE_DB",
         .grantsToolFolder = false},
    Tool{.id = ToolId::Kilo,
         .text = "kilo",
         .label = "Kilo",
         .color = "#999900",
         .logRoots = kKiloRoots,
         .logFiles = {kMessageFiles, "message"},
         .parse = parseKilo,
         .homeVariable = "XDG_DATA_HOME",
         .logFoldersInHome = kKiloFolders,
         .databaseInDataHome = "kilo/kilo.db",
         .databaseVariable = "KILO_DB",
         .grantsToolFolder = false},
    Tool{.id = ToolId::Cline,
         .text = "cline",
         .label = "Cline",
         .color = "#DD0066",
         .logRoots = kClineRoots,
         .logFiles = {kClineFiles},
         .parse = parseCline,
         .grantsToolFolder = false,
         .readableNearRoots = kClineNear},
};

// Is constexpr so that the assertion below can run it: a row in the wrong place stops the build
// instead of giving one tool the data of another.
constexpr bool indexedById() {
    for (std::size_t i = 0; i < kTools.size(); ++i) {
        if (static_cast<std::size_t>(kTools[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(indexedById(), "each tool sits at the index of its id");

} // namespace

// The span refers to the constant table, so it stays valid for the whole run of the program.
std::span<const Tool> allTools() {
    return kTools;
}

// The id is not checked against the table's size, so it must be one that has a row.
const Tool& toolOf(ToolId id) {
    return kTools[static_cast<std::size_t>(id)];
}

std::string_view toText(ToolId id) {
    return toolOf(id).text;
}

// The match is exact, including case: "codex" is found, while "Codex", its label, is not.
std::optional<ToolId> toolIdFromText(std::string_view text) {
    for (const Tool& tool : kTools) {
        if (tool.text == text) {
            return tool.id;
        }
    }
    return std::nullopt;
}

namespace {

// '*' stands for any run of characters, itself included.
bool nameMatches(std::string_view pattern, std::string_view name) {
    // The text before the first star must begin the name. It is then cut from both, so the same
    // characters cannot serve the tail too: "a*a" does not match "a".
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) {
        return pattern == name;
    }
    const std::string_view head = pattern.substr(0, star);
    if (!name.starts_with(head)) {
        return false;
    }
    pattern.remove_prefix(star + 1);
    name.remove_prefix(head.size());
    if (pattern.find('*') == std::string_view::npos) {
        return name.ends_with(pattern); // the last star: the rest ends the name
    }
    // More stars follow, so each length this star could cover is tried, from nothing up to the
    // whole rest of the name. Every call drops one star from the pattern, which bounds the depth
    // of the recursion.
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
        if (nameMatches(pattern, name.substr(skip))) {
            return true;
        }
    }
    return false;
}

} // namespace

// The path must lie below the root, its last part must match one of the patterns, and the required
// folder, if there is one, must occur in between. Under "/h/tmp" with the folder "chats",
// "/h/tmp/p/chats/x.json" passes and "/h/tmp/p/x.json" does not.
bool isLogFile(const LogFileMatch& match, std::string_view root, std::string_view path) {
    // Refuses the root itself too, so below has at least one character when front() is called.
    if (path.size() <= root.size() || !path.starts_with(root)) {
        return false;
    }
    std::string_view below = path.substr(root.size());
    // Keeps out siblings that merely share the root's beginning, such as "/h/tmp2/x.json" for the
    // root "/h/tmp".
    if (below.front() != '/' && !root.ends_with('/')) {
        return false;
    }
    if (below.front() == '/') {
        below.remove_prefix(1);
    }
    const std::size_t slash = below.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? below : below.substr(slash + 1);
    if (!std::any_of(match.names.begin(), match.names.end(),
                     [&](std::string_view pattern) { return nameMatches(pattern, name); })) {
        return false;
    }
    if (match.folder.empty()) {
        return true;
    }
    // The folder may stand at any depth, but a file of that name does not count, nor does a folder
    // in the root's own path.
    const auto folders = rootComponents(slash == std::string_view::npos ? std::string_view{}
                                                                        : below.substr(0, slash));
    return std::find(folders.begin(), folders.end(), match.folder) != folders.end();
}

// Gives what follows the last star of each pattern, or the whole pattern if it has none: "*.jsonl"
// gives ".jsonl". Each ending is listed once. A matching name has one of these endings, but the
// reverse need not hold, so isLogFile still has to decide. The views point into the patterns'
// text.
std::vector<std::string_view> logFileSuffixes(const LogFileMatch& match) {
    std::vector<std::string_view> suffixes;
    for (const std::string_view pattern : match.names) {
        const std::size_t star = pattern.rfind('*');
        const std::string_view suffix =
            star == std::string_view::npos ? pattern : pattern.substr(star + 1);
        if (std::find(suffixes.begin(), suffixes.end(), suffix) == suffixes.end()) {
            suffixes.push_back(suffix);
        }
    }
    return suffixes;
}

// Splits at each slash into views of the given text, which must outlive them. "a/b" and "a/b/"
// both give "a" and "b", a leading slash gives an empty first part, and an empty text gives no
// parts.
std::vector<std::string_view> rootComponents(std::string_view root) {
    std::vector<std::string_view> parts;
    while (!root.empty()) {
        const std::size_t slash = root.find('/');
        parts.push_back(root.substr(0, slash));
        root = slash == std::string_view::npos ? std::string_view{} : root.substr(slash + 1);
    }
    return parts;
}

} // namespace zelk::core
