#pragma once
// Gemini CLI's chat sessions, and Qwen Code's in both of the forms it writes.

#include "zelk/core/log_parse.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

enum class GeminiLogForm {
    Document, // one JSON object {sessionId, messages: [...]}, rewritten whole (".json")
    Lines,    // JSON Lines, a message re-appended whole at every update (".jsonl")
};

// The form a chat file is in, by its name.
GeminiLogForm geminiLogForm(std::string_view path);

// One record per model reply: the last copy of each message (key "<session id>:<message id>")
// or Qwen Code record (key its uuid). Keys already in `keys` belong to another file and are
// passed over; the keys this call adds are appended to `addedKeys`, one per record in order.
// `input` holds the cached tokens, which become cache reads; tool-use prompt tokens are input,
// thoughts are output. Records that hide messages again ("$rewindTo", "$set") subtract
// nothing: those requests were billed. The project is the first "cwd" a record names.
LogParseResult parseGeminiLog(std::string_view text, GeminiLogForm form, RequestKeySet& keys,
                              std::vector<RequestKey>* addedKeys = nullptr);

// The folder whose ".project_root" names the project of the chat file at `path` (the folder
// that holds its "chats" folder), and the same folder's name; none when no "chats" folder
// holds the file.
struct GeminiProjectFolder {
    std::string folder;
    std::string slug;
};
std::optional<GeminiProjectFolder> geminiProjectFolder(std::string_view path);

// The project path a ".project_root" file holds: its first line, trimmed; none when empty or
// not an absolute path.
std::optional<std::string> projectRootText(std::string_view text);

} // namespace zelk::core
