#pragma once
// The two log parsers. Neither ever fails: unreadable lines are skipped.

#include "zelk/core/codex_replay.hpp"
#include "zelk/core/request_key.hpp"
#include "zelk/core/usage.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zelk::core {

struct LogParseResult {
    std::vector<UsageEvent> events;
    std::optional<std::string> project;
    // Per event, the index of its key in the parse's `addedKeys`, or kNoKey for a record
    // without one. Empty when event i has key i (a parser that counts no record without a key).
    static constexpr std::uint32_t kNoKey = UINT32_MAX;
    std::vector<std::uint32_t> eventKeys;
};

// `text` may hold bytes that are not valid UTF-8, as FileAccess::readStoredInto leaves them:
// the result is that of its decoded text (decodeUtf8), for a text without a byte-order mark.
// Request keys ("<message id>:<requestId>", hashed) counted so far are owned by the caller.
// Adds the key of every record it counts to `keys`. When `addedKeys` is given, the
// keys this call added are appended to it in the order they were added.
LogParseResult parseClaudeLog(std::string_view text, RequestKeySet& keys,
                              std::vector<RequestKey>* addedKeys = nullptr);

// A log that begins with a copy of its parent session's history counts only its own part.
LogParseResult parseCodexLog(std::string_view text, const CodexLogContext& context = {});

} // namespace zelk::core
