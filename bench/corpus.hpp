#pragma once
// A fake home folder with Claude Code and Codex logs shaped like real ones, the same for the
// same options: streamed responses written as several lines with rising output counts,
// resumed sessions that repeat earlier responses, Codex running totals with resets,
// multi-kilobyte payloads full of JSON escapes, and a few malformed lines.

#include <cstdint>
#include <filesystem>

namespace zelk::bench {

struct CorpusOptions {
    std::uint64_t seed = 1;
    std::size_t claudeFiles = 2400;
    std::size_t codexFiles = 600;
    // Gemini CLI and Qwen Code replies, over sessions in each of their forms: lines with
    // every reply re-appended as it updates, rewinds, old single-object sessions (some resumed
    // into lines that copy them) and Qwen Code's own records. Written after the other logs,
    // from a random stream of their own: they leave those unchanged.
    std::size_t geminiMessages = 0;
    std::uint64_t bytes = 1ull << 30; // about, over all files
    std::size_t payloadBytes = 2500;  // mean size of a message's text
    double malformedShare = 0.003;    // of all lines
    // Usage lies in the `days` days up to this instant (ms since 1970), never after it.
    std::int64_t endMs = 1765670400000; // 2025-12-14T00:00:00Z
    int days = 120;
};

struct CorpusSummary {
    std::size_t files = 0;
    std::uint64_t bytes = 0;
};

// Writes below `home`/.claude/projects, `home`/.codex/sessions, and for Gemini replies below
// `home`/.gemini/tmp and `home`/.qwen/projects; throws on I/O failure.
CorpusSummary writeCorpus(const std::filesystem::path& home, const CorpusOptions& options);

} // namespace zelk::bench
