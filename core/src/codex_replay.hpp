#pragma once
// Inside the core: where the session's own lines begin in a Codex log that starts with a copy.

#include "zelk/core/codex_replay.hpp"

#include <cstddef>
#include <simdjson.h>
#include <string_view>

namespace zelk::core {

// `firstMeta` is the payload of the log's first "session_meta" line and `rest` begins at the line
// after it. Gives the offset within `rest` of the first line of the session's own, 0 for a log
// that is no copy of its parent's or whose copy has no end that can be found (the context's
// `warn` then hears of it). Uses its own JSON parser: `firstMeta` stays valid.
std::size_t codexCopiedLength(const simdjson::dom::object& firstMeta, std::string_view rest,
                              const CodexLogContext& context);

} // namespace zelk::core
