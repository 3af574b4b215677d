#pragma once
// Reading another program's database, through whatever library the platform offers: the core
// hands over statements with their values bound as parameters and reads the rows back.

#include "zelk/core/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelk::core {

// A bound parameter: never pasted into the statement's text.
using SqlValue = std::variant<std::int64_t, std::string>;

// One result row: each column as text (none for NULL); whole numbers in their decimal form.
using SqlRow = std::vector<std::optional<std::string>>;

class SqlDatabase {
public:
    virtual ~SqlDatabase() = default;
    // Runs one statement; `onRow` sees each row in turn. Fails when the statement cannot be
    // prepared or run (a locked or damaged database, a missing table); rows seen before a
    // failure were delivered.
    virtual Result<void> query(std::string_view sql, std::span<const SqlValue> parameters,
                               const std::function<void(const SqlRow&)>& onRow) = 0;
    // Whether the database has a table of that name.
    virtual Result<bool> hasTable(std::string_view name) = 0;
};

// Opens a database for reading only: it is never written, created or repaired.
using SqlOpener = std::function<Result<std::unique_ptr<SqlDatabase>>(const std::string& path)>;

} // namespace zelk::core
