#pragma once
// OpenCode's database and Cline's task files for a generated home, beside its Claude Code and
// Codex logs.

#include <cstdint>
#include <filesystem>

namespace zelk::bench {

struct ToolsCorpusOptions {
    std::uint64_t seed = 1;
    std::size_t openCodeMessages = 3000;
    std::size_t clineRequests = 3000;
    std::int64_t endMs = 1765670400000;
    int days = 120;
};

// Writes HOME/.local/share/opencode/opencode.db and HOME/.cline/data (tasks and their index);
// throws on failure. Returns the number of files written.
std::size_t writeToolsCorpus(const std::filesystem::path& home, const ToolsCorpusOptions& options);

} // namespace zelk::bench
