#pragma once
// OpenCode (and its fork Kilo) keep each assistant message as a JSON object: in the database's
// `message` table (its id and session in columns), in the newer `session_message` table (the
// role in a `type` column), or, before the database, as one file per message. One message can
// span several model calls: its own token counts are the last call's only, while its
// "step-finish" parts carry each call's counts.

#include "zelk/core/usage.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zelk::core {

// One message as it was read, wherever it was read from.
struct OpenCodeMessage {
    std::string id;
    std::string data; // the message's JSON text
    // The role when the row keeps it beside the JSON (`session_message.type`); else the
    // JSON's own "role".
    std::optional<std::string> role;
    // When the row was created (ms), for a message whose JSON holds no time.
    std::optional<double> createdMs;
};

// One part of a message; only "step-finish" parts matter.
struct OpenCodePart {
    std::string id;
    std::string messageId;
    std::string data; // the part's JSON text
};

// What one session holds in every place it was read from.
struct OpenCodeSession {
    // In order of preference: a message id met again later is the same message and is passed
    // over (the database before the older files).
    std::vector<OpenCodeMessage> messages;
    std::vector<OpenCodePart> parts; // a part id met again later is passed over
};

// One record per assistant message that used tokens: input without the cache, reasoning
// counted as output, the tool's cost as its recorded cost. An aborted message counts nothing.
// Malformed messages and parts are passed over. Never fails.
std::vector<UsageEvent> parseOpenCodeSession(const OpenCodeSession& session, ToolId tool);

// The project a message names (its `path.root`, else `path.cwd`), for a session whose own
// folder is not known. None when the text names none.
std::optional<std::string> openCodeMessageProject(const std::string& data);

} // namespace zelk::core
