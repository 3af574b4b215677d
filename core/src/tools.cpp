#include "zelk/core/tools.hpp"

#include "zelk/core/gemini_log.hpp"

#include <algorithm>
#include <array>

namespace zelk::core {
namespace {

// Newer Claude Code releases write below ~/.config/claude, older ones below ~/.claude; people
// who upgraded may have both.
constexpr std::string_view kClaudeRoots[] = {".config/claude/projects", ".claude/projects"};
constexpr std::string_view kClaudeFolders[] = {"projects"};
// Archiving a Codex session moves its file from sessions to archived_sessions.
constexpr std::string_view kCodexRoots[] = {".codex/sessions", ".codex/archived_sessions"};
constexpr std::string_view kCodexFolders[] = {"sessions", "archived_sessions"};
constexpr std::string_view kJsonLines[] = {"*.jsonl"};
// Gemini CLI keeps its chats below ~/.gemini/tmp/<project>/chats; Qwen Code, its fork, keeps
// the same form below ~/.qwen/tmp and its own records below ~/.qwen/projects.
constexpr std::string_view kGeminiRoots[] = {".gemini/tmp", ".qwen/tmp", ".qwen/projects"};
constexpr std::string_view kGeminiFolders[] = {".gemini/tmp"};
constexpr std::string_view kChats[] = {"*.json", "*.jsonl"};
// Each project folder names its project in ".project_root", in newer releases beside the
// chats' folder under "history".
constexpr std::string_view kGeminiProjectRoots[] = {"*/.project_root",
                                                    "../history/*/.project_root"};

LogParseResult parseClaude(std::string_view text, RequestKeySet& keys,
                           std::vector<std::string>* addedKeys, const LogFile&) {
    return parseClaudeLog(text, keys, addedKeys);
}

LogParseResult parseCodex(std::string_view text, RequestKeySet&, std::vector<std::string>*,
                          const LogFile& file) {
    const std::size_t slash = file.path.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? file.path : file.path.substr(slash + 1);
    // A log that is read again while it grows would repeat the same warning every pass.
    return parseCodexLog(text, {name, file.logOf, warnOnce});
}

LogParseResult parseGemini(std::string_view text, RequestKeySet& keys,
                           std::vector<std::string>* addedKeys, const LogFile& file) {
    LogParseResult result = parseGeminiLog(text, geminiLogForm(file.path), keys, addedKeys);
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
        const std::size_t parent =
            slash == 0 ? std::string::npos : folder->folder.rfind('/', slash - 1);
        if (parent != std::string::npos) {
            named = file.readFile(folder->folder.substr(0, parent) + "/history/" + folder->slug +
                                  "/.project_root");
        }
    }
    if (named) {
        result.project = projectRootText(*named);
        for (UsageEvent& event : result.events) {
            event.project = result.project;
        }
    }
    return result;
}

constexpr std::array kTools = {
    Tool{.id = ToolId::Claude,
         .text = "claude",
         .label = "Claude Code",
         .color = "#D97757",
         .logRoots = kClaudeRoots,
         .logFiles = {kJsonLines},
         .parse = parseClaude,
         .keyedRequests = true,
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
};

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

std::span<const Tool> allTools() {
    return kTools;
}

const Tool& toolOf(ToolId id) {
    return kTools[static_cast<std::size_t>(id)];
}

std::string_view toText(ToolId id) {
    return toolOf(id).text;
}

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
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
        if (nameMatches(pattern, name.substr(skip))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool isLogFile(const LogFileMatch& match, std::string_view root, std::string_view path) {
    if (path.size() <= root.size() || !path.starts_with(root)) {
        return false;
    }
    std::string_view below = path.substr(root.size());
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
    const auto folders = rootComponents(slash == std::string_view::npos ? std::string_view{}
                                                                        : below.substr(0, slash));
    return std::find(folders.begin(), folders.end(), match.folder) != folders.end();
}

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
