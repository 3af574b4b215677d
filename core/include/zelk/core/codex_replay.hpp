#pragma once
// A forked Codex session, or a sub-agent spawned with its parent's history, starts its log with
// a copy of the parent's: that part was counted in the parent's own log and counts nothing here.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::core {

// What the Codex parser may learn about a log besides its text. Every member may be left empty.
struct CodexLogContext {
    // Named when the copied part of a log cannot be told from the session's own lines.
    std::string_view fileName;
    // The text of the log of the session with this id; none when it is not found. Called only
    // for a copy whose end no line of the log itself marks.
    std::function<std::optional<std::string>(std::string_view sessionId)> sessionLog;
    // Told when a copy's end cannot be found and the log is counted in full.
    std::function<void(const std::string& message)> warn;
};

// Writes `message` and a line feed to standard error the first time this process sees it.
void warnOnce(const std::string& message);

} // namespace zelk::core
