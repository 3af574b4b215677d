#pragma once
// Cline keeps a task's requests in the task's "ui_messages.json" (rewritten whole as the task
// goes on) and, in newer builds, a session's messages in "<id>.messages.json".

#include "zelk/core/log_parse.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::core {

// What the tool's task history knows of one task.
struct ClineTask {
    std::optional<std::string> modelId;
    std::optional<std::string> cwd; // the folder the task began in
};

// "state/taskHistory.json": task id -> what it names. Entries that are not objects with an id
// are passed over; a text that is no such list gives none.
std::map<std::string, ClineTask> parseClineTaskHistory(std::string_view text);

// One task's "ui_messages.json": a record per "api_req_started" message that carries usage
// (one per `ts`, its last copy) and per "deleted_api_reqs" (requests the user deleted, which
// were billed). The model comes from the message's `modelInfo`, else the task's history entry;
// with neither the request is named "unknown" and priced by its recorded cost.
LogParseResult parseClineUiMessages(std::string_view text, const ClineTask& task);

// One session's "<id>.messages.json": a record per message with `metrics`, one per message id.
LogParseResult parseClineSessionMessages(std::string_view text);

} // namespace zelk::core
