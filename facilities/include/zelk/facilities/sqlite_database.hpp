#pragma once
// SQLite databases that another program writes, opened for reading only.

#include "zelk/core/sql_reader.hpp"

#include <memory>
#include <string>

namespace zelk::facilities {

// Opens `path` read-only (a "file:" URI with mode=ro and SQLITE_OPEN_READONLY): Zelk never
// writes, creates or checkpoints it. A writer holding a lock is waited for up to
// `busyTimeoutMs`; then the call fails, for the caller to try again on its next pass.
core::Result<std::unique_ptr<core::SqlDatabase>> openSqliteReadOnly(const std::string& path,
                                                                    int busyTimeoutMs = 2000);

} // namespace zelk::facilities
