#include "zelk/core/tools.hpp"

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

LogParseResult parseClaude(std::string_view text, RequestKeySet& keys,
                           std::vector<RequestKey>* addedKeys, const LogFile&) {
    return parseClaudeLog(text, keys, addedKeys);
}

LogParseResult parseCodex(std::string_view text, RequestKeySet&, std::vector<RequestKey>*,
                          const LogFile& file) {
    const std::size_t slash = file.path.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? file.path : file.path.substr(slash + 1);
    // A log that is read again while it grows would repeat the same warning every pass.
    return parseCodexLog(text, {name, file.logOf, warnOnce});
}

constexpr std::array kTools = {
    Tool{ToolId::Claude, "claude", "Claude Code", kClaudeRoots, parseClaude, true,
         "CLAUDE_CONFIG_DIR", kClaudeFolders, true, false},
    Tool{ToolId::Codex, "codex", "Codex", kCodexRoots, parseCodex, false, "CODEX_HOME",
         kCodexFolders, false, true},
    Tool{ToolId::Cursor, "cursor", "Cursor", {}, nullptr, false},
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
